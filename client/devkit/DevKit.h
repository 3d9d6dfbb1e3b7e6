#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/link/DkMessages.h"
#include "client/link/DkStack.h"

class ButtonController;
class DevKitController;
class ConfigController;
class FilesystemController;
class FirmwareController;
class HtolController;
class PiezoController;
class RegisterController;
class RamWriterController;
class RamReadController;
class Kyr7350WfsController;
class Kyr0482WfsController;
class AudioController;
class GpioController;
class WaveformDoneController;
class ForceMonitorController;
class RealtimeButtonSensorController;
class SliderController;
class McuWaveformController;
class FifoController;

// One kit found among the serial ports.
struct SerialInfo {
    std::string port;     // device path
    std::string product;  // USB product string

    bool operator==(const SerialInfo&) const = default;
};

// The program's view of one kit: owns the kit's stack and one instance of each
// controller, made the first time its getter is called. Decodes the IC-error
// notifications itself.
class DevKit : private DkNotificationPayloadParser {
public:
    // Sends nothing; registers the IC-error parser with the stack.
    explicit DevKit(const std::shared_ptr<DkStack>& stack);
    ~DevKit() override;

    DevKit(const DevKit&) = delete;
    DevKit& operator=(const DevKit&) = delete;

    // The stack's isConnected(): false only once a link loss has been reported.
    bool isConnected() const;
    DkStack* getStack();
    std::string getConnectionInfos() const;

    // The serial ports whose USB product string names a kit, in port order.
    // `root` is where /dev and /sys are looked up; the program uses "/".
    static std::vector<SerialInfo> listDevKits(const std::string& root = "/");

    // Decodes an IC-error notification; an empty result for any other kind.
    // Throws std::runtime_error when the payload is not exactly 5 bytes.
    std::shared_ptr<DkNotificationPayloadInfo> parse(DkNotification& notification) const override;

    // Each controller is made on first call and owned by the kit object from
    // then on; never null. Making one sends nothing. Not locked: call them
    // from the command thread only.
    DevKitController* getDevKitController();
    ConfigController* getConfigController();
    FilesystemController* getFilesystemController();
    FirmwareController* getFirmwareController();
    HtolController* getHtolController();
    PiezoController* getPiezoController();
    // Asks the kit for its information on the first call (a RequestError
    // then reaches the caller and no controller is kept); the controller keeps
    // that information for the kit object's life.
    RegisterController* getRegisterController();
    RamWriterController* getRamWriterController();
    RamReadController* getRamReadController();
    Kyr7350WfsController* getKyr7350WfsController();
    Kyr0482WfsController* getKyr0482WfsController();
    AudioController* getAudioController();
    GpioController* getGpioController();
    // The three monitors parse their kind of notification from their making on.
    WaveformDoneController* getWaveformDoneController();
    ForceMonitorController* getForceMonitorController();
    RealtimeButtonSensorController* getRealtimeButtonSensorController();
    // Button and slider events of the kit are decoded from the first call on.
    ButtonController* getButtonController();
    SliderController* getSliderController();
    McuWaveformController* getMcuWaveformController();
    FifoController* getFifoController();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Told when a kit's link is lost without anybody asking to close it.
class DevKitListener {
public:
    // Runs with the kit's listener lock held, on the link's receive thread or,
    // when a request's write is what found the link gone, on the command
    // thread within that request (the stack's send lock held): it must not
    // add or remove listeners of that kit, destroy the kit, make requests, nor
    // ask whether it is connected (the answer waits for this report to end).
    virtual void dkDisconnected() = 0;
    virtual ~DevKitListener() = default;
};

// The kit object that opens and closes its own stack and tells its listeners
// of a link loss nobody asked for.
class ConnectableDevKit : public DevKit {
public:
    // Does not open the link. Installs itself as the stack's link-loss
    // listener; a stack that already has one keeps it, and this kit object
    // then never hears of a link loss.
    explicit ConnectableDevKit(const std::shared_ptr<DkStack>& stack);
    // Closes the link first, so no receive thread is left running in a part
    // of the kit object that is being freed; never throws.
    ~ConnectableDevKit() override;

    // Opens the link, or reopens it on the same stack; false when it cannot.
    virtual bool connect();
    // Closes the link; true when it is closed. No listener hears of it.
    virtual bool disconnect();
    // Appends the listener; adding one twice calls it twice.
    virtual void addDevKitListener(DevKitListener& listener);
    // Removes the first entry of the listener; nothing when absent. Waits for
    // a link-loss report in progress, so the listener may be freed afterwards.
    virtual void removeDevKitListener(DevKitListener& listener);

private:
    class Impl;
    std::unique_ptr<Impl> listenerImpl_;
};
