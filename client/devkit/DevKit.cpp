/*
 * Builds the program's handle on one kit. DevKit owns the shared stack and makes each controller
 * lazily through Impl::obtain. It also registers itself as the parser of IC-error notifications,
 * which it decodes into a slot and two 16-bit words. ConnectableDevKit adds an inner Impl that the
 * stack calls on a link loss and that passes the report to every registered DevKitListener under a
 * mutex. On destruction the link is closed first, then the listener Impl goes, then the DevKit
 * base removes its parser, and only then are the controllers and the stack released.
 */
#include "client/devkit/DevKit.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "client/controllers/AudioController.h"
#include "client/controllers/ButtonController.h"
#include "client/controllers/FifoController.h"
#include "client/controllers/ForceMonitorController.h"
#include "client/controllers/GpioController.h"
#include "client/controllers/HtolController.h"
#include "client/controllers/Kyr0482WfsController.h"
#include "client/controllers/Kyr7350WfsController.h"
#include "client/controllers/McuWaveformController.h"
#include "client/controllers/PiezoController.h"
#include "client/controllers/RamReadController.h"
#include "client/controllers/RamWriterController.h"
#include "client/controllers/RealtimeButtonSensorController.h"
#include "client/controllers/RegisterController.h"
#include "client/controllers/SliderController.h"
#include "client/controllers/WaveformDoneController.h"
#include "client/devkit/ConfigController.h"
#include "client/devkit/DevKitController.h"
#include "client/devkit/FilesystemController.h"
#include "client/devkit/FirmwareController.h"
#include "client/devkit/IcErrorNotification.h"
#include "client/devkit/SerialPortList.h"
#include "client/link/DataReader.h"

struct DevKit::Impl {
    explicit Impl(const std::shared_ptr<DkStack>& stack) : stack(stack) {}

    // The controller in `slot`, made by `make` on first use.
    template <typename Controller, typename Make>
    Controller* obtain(std::unique_ptr<Controller>& slot, Make&& make)
    {
        // A filled slot is reused as is. If make throws, the assignment never happens and the slot
        // stays empty, so the next call tries again.
        if (!slot) {
            slot = make();
        }
        return slot.get();
    }

    // The controller in `slot`, made from the stack alone on first use.
    template <typename Controller>
    Controller* obtain(std::unique_ptr<Controller>& slot)
    {
        // Controllers get a reference to the stack, not the shared_ptr. The reference stays valid
        // because Impl holds the shared_ptr longer than any controller.
        return obtain(slot, [this] { return std::make_unique<Controller>(*stack); });
    }

    // Declared first, so released after every controller: a controller may
    // unregister its notification parser from the stack as it is destroyed.
    std::shared_ptr<DkStack> stack;

    // Controllers are destroyed in the reverse of this order. New slots go at
    // their place in: DevKitController, ConfigController, FilesystemController,
    // HtolController, FirmwareController, ButtonController, PiezoController,
    // RegisterController, RamWriterController, RamReadController,
    // Kyr7350WfsController, Kyr0482WfsController, SliderController,
    // AudioController, GpioController, McuWaveformController, FifoController,
    // WaveformDoneController, ForceMonitorController,
    // RealtimeButtonSensorController.
    std::unique_ptr<DevKitController> devKitController;
    std::unique_ptr<ConfigController> configController;
    std::unique_ptr<FilesystemController> filesystemController;
    std::unique_ptr<HtolController> htolController;
    std::unique_ptr<FirmwareController> firmwareController;
    std::unique_ptr<ButtonController> buttonController;
    std::unique_ptr<PiezoController> piezoController;
    std::unique_ptr<RegisterController> registerController;
    std::unique_ptr<RamWriterController> ramWriterController;
    std::unique_ptr<RamReadController> ramReadController;
    std::unique_ptr<Kyr7350WfsController> kyr7350WfsController;
    std::unique_ptr<Kyr0482WfsController> kyr0482WfsController;
    std::unique_ptr<SliderController> sliderController;
    std::unique_ptr<AudioController> audioController;
    std::unique_ptr<GpioController> gpioController;
    std::unique_ptr<McuWaveformController> mcuWaveformController;
    std::unique_ptr<FifoController> fifoController;
    std::unique_ptr<WaveformDoneController> waveformDoneController;
    std::unique_ptr<ForceMonitorController> forceMonitorController;
    std::unique_ptr<RealtimeButtonSensorController> realtimeButtonSensorController;
};

DevKit::DevKit(const std::shared_ptr<DkStack>& stack)
{
    // Checked before Impl is made, so neither Impl nor the parser registration ever sees a null
    // stack.
    if (!stack) {
        throw std::invalid_argument("DevKit needs a stack");
    }
    impl_ = std::make_unique<Impl>(stack);
    // The stack keeps this raw pointer as a parser until the destructor removes the same id and
    // pointer pair.
    stack->addDkNotificationPayloadParser(EventId_IcError, this);
}

DevKit::~DevKit()
{
    // Waits for a parse in progress (the stack calls parsers under its parser
    // lock), so no receive thread is left inside this object.
    impl_->stack->removeDkNotificationPayloadParser(EventId_IcError, this);
}

bool DevKit::isConnected() const
{
    return impl_->stack->isConnected();
}

DkStack* DevKit::getStack()
{
    return impl_->stack.get();
}

std::string DevKit::getConnectionInfos() const
{
    return impl_->stack->getConnectionInfos();
}

std::vector<SerialInfo> DevKit::listDevKits(const std::string& root)
{
    // Plain, case-sensitive searches, each independent of the others.
    auto namesKit = [](const std::string& product) {
        // A product string passes when it holds the first word and at least one of the other two,
        // at any position. For example, a string with only "DevKit" and "HTOL" in it fails.
        auto has = [&product](const char* word) { return product.find(word) != std::string::npos; };
        return has("Varnel") && (has("DevKit") || has("HTOL"));
    };
    std::vector<SerialInfo> kits;
    // Only the product string decides; the port path is copied into the result untouched.
    for (const serial::PortInfo& port : serial::list_ports(root)) {
        if (namesKit(port.product)) {
            kits.push_back({port.port, port.product});
        }
    }
    return kits;
}

std::shared_ptr<DkNotificationPayloadInfo> DevKit::parse(DkNotification& notification) const
{
    // Another kind of notification gets an empty result rather than an exception.
    if (notification.getNotificationId() != EventId_IcError) {
        return nullptr;
    }
    const std::vector<uint8_t>& payload = notification.getPayload();
    DataReader reader(payload.data(), payload.size());
    uint8_t slotId = 0;
    uint16_t first = 0;
    uint16_t second = 0;
    // The layout is the slot (1 byte), then two 16-bit words, 5 bytes in all. The && chain stops
    // at the first short read.
    const bool read = dataReaderReadUint8(&reader, &slotId) && dataReaderReadUint16(&reader, &first) &&
                      dataReaderReadUint16(&reader, &second);
    // Extra bytes are rejected too: a 6-byte payload reads all three fields but leaves the reader
    // non-empty, so it throws.
    if (!read || !dataReaderIsEmpty(&reader)) {
        throw std::runtime_error("Error while parsing IcErrorNotification");
    }
    return std::make_shared<IcErrorNotification>(slotId, first, second);
}

DevKitController* DevKit::getDevKitController()
{
    return impl_->obtain(impl_->devKitController);
}

ConfigController* DevKit::getConfigController()
{
    return impl_->obtain(impl_->configController);
}

FilesystemController* DevKit::getFilesystemController()
{
    return impl_->obtain(impl_->filesystemController);
}

FirmwareController* DevKit::getFirmwareController()
{
    return impl_->obtain(impl_->firmwareController);
}

HtolController* DevKit::getHtolController()
{
    return impl_->obtain(impl_->htolController);
}

PiezoController* DevKit::getPiezoController()
{
    return impl_->obtain(impl_->piezoController);
}

RegisterController* DevKit::getRegisterController()
{
    return impl_->obtain(impl_->registerController, [this] {
        // The kit information comes from getDevKitController(), which may make that controller
        // first. The request runs inside make, so if it throws, the register slot stays empty and
        // the next call asks the kit again.
        return std::make_unique<RegisterController>(*impl_->stack, getDevKitController()->getDevKitInfo());
    });
}

RamWriterController* DevKit::getRamWriterController()
{
    return impl_->obtain(impl_->ramWriterController);
}

RamReadController* DevKit::getRamReadController()
{
    return impl_->obtain(impl_->ramReadController);
}

Kyr7350WfsController* DevKit::getKyr7350WfsController()
{
    return impl_->obtain(impl_->kyr7350WfsController);
}

Kyr0482WfsController* DevKit::getKyr0482WfsController()
{
    return impl_->obtain(impl_->kyr0482WfsController);
}

AudioController* DevKit::getAudioController()
{
    return impl_->obtain(impl_->audioController);
}

GpioController* DevKit::getGpioController()
{
    return impl_->obtain(impl_->gpioController);
}

WaveformDoneController* DevKit::getWaveformDoneController()
{
    return impl_->obtain(impl_->waveformDoneController);
}

ForceMonitorController* DevKit::getForceMonitorController()
{
    return impl_->obtain(impl_->forceMonitorController);
}

RealtimeButtonSensorController* DevKit::getRealtimeButtonSensorController()
{
    return impl_->obtain(impl_->realtimeButtonSensorController);
}

ButtonController* DevKit::getButtonController()
{
    return impl_->obtain(impl_->buttonController);
}

SliderController* DevKit::getSliderController()
{
    return impl_->obtain(impl_->sliderController);
}

McuWaveformController* DevKit::getMcuWaveformController()
{
    return impl_->obtain(impl_->mcuWaveformController);
}

FifoController* DevKit::getFifoController()
{
    return impl_->obtain(impl_->fifoController);
}

// ---------------------------------------------------------------------------

class ConnectableDevKit::Impl : public DkStackListener {
public:
    explicit Impl(const std::shared_ptr<DkStack>& stack) : stack_(stack) {}

    ~Impl() override { stack_->setNotificationListener(nullptr); }

    void stackDisconnectedInd() override
    {
        // The lock is held across every call, so remove() cannot return while a listener is being
        // told. That is also why a listener must not add or remove listeners from dkDisconnected:
        // locking a std::mutex already held by the same thread is undefined behaviour.
        std::lock_guard<std::mutex> guard(mutex_);
        for (DevKitListener* listener : listeners_) {
            listener->dkDisconnected();
        }
    }

    void add(DevKitListener& listener)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Only the address is stored. The listener must outlive its registration or be removed
        // first.
        listeners_.push_back(&listener);
    }

    void remove(DevKitListener& listener)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Only the first matching entry is erased: a listener added twice needs two removes before
        // it is no longer called.
        auto it = std::find(listeners_.begin(), listeners_.end(), &listener);
        if (it != listeners_.end()) {
            listeners_.erase(it);
        }
    }

    DkStack& stack() { return *stack_; }

private:
    std::shared_ptr<DkStack> stack_;
    std::vector<DevKitListener*> listeners_;  // in insertion order, duplicates kept
    std::mutex mutex_;
};

ConnectableDevKit::ConnectableDevKit(const std::shared_ptr<DkStack>& stack)
    : DevKit(stack), listenerImpl_(std::make_unique<Impl>(stack))
{
    // The stack gets a raw pointer to the inner Impl, which lives until this object's destructor
    // body has closed the link.
    stack->setDkStackListener(listenerImpl_.get());
}

ConnectableDevKit::~ConnectableDevKit()
{
    // Always close, whatever the connected flag says: during a link loss the
    // flag is already down while the receive thread is still on its way up to
    // the listeners in our Impl. Closing joins that thread. The listener lock
    // is not held here, so the report in progress can finish.
    try {
        listenerImpl_->stack().disconnect();
    } catch (...) {
        // Destruction goes on whatever the link says.
    }
}

bool ConnectableDevKit::connect()
{
    return listenerImpl_->stack().connect();
}

bool ConnectableDevKit::disconnect()
{
    return listenerImpl_->stack().disconnect();
}

void ConnectableDevKit::addDevKitListener(DevKitListener& listener)
{
    listenerImpl_->add(listener);
}

void ConnectableDevKit::removeDevKitListener(DevKitListener& listener)
{
    listenerImpl_->remove(listener);
}
