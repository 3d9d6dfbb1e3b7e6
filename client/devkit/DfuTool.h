#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

// Root of the progress listeners.
class ProgressListener {
public:
    virtual ~ProgressListener() = default;
};

// Told the phases and percentages of a firmware flash. Its calls arrive on
// the flashing tool's output reader thread while the flashing thread waits.
class DfuToolProgressListener : public ProgressListener {
public:
    enum State : int { WAITING = 0, ERASING = 1, PROGRAMMING = 2, FINISHED = 3 };

    // Each percentage while programming.
    virtual void updateProgress(uint8_t percentage) = 0;
    // The flashing tool driver's collected text when a flash fails.
    virtual void setFailureWithMessage(const std::string& message) = 0;
    // One phase forward, then stateChanged(before, after).
    virtual void nextState();
    virtual void stateChanged(State before, State after);

    State getState() const { return state; }

protected:
    // A listener that starts past WAITING skips the earlier phases.
    State state = WAITING;
};

// How the driver finds and waits for the tool; the defaults are the
// program's own, tests shorten the retries and point at a stand-in tool.
struct DfuToolSettings {
    // Requirement checks before giving up, each failed one followed by a pause.
    int maxAttempts = 50;
    std::chrono::milliseconds retryDelay{100};
    // The directory the tool is expected below; unset: the program's own directory.
    std::optional<std::string> moduleDirectory;
};

// Writes a firmware image into a kit waiting in its USB bootloader, through
// the external flashing tool run as child processes.
class DfuTool {
public:
    // The start address of the flashed firmware.
    static const std::string flashBaseAddSTDevice;
    // Written at the reboot address before the new firmware starts.
    static const std::string magicNumberValue;

    DfuTool(std::string imagePath, DfuToolProgressListener& listener, const DfuToolSettings& settings = {});

    // The whole flash: the flashing tool's exit status (0 is success), or -1
    // when the requirements were never met. Throws std::runtime_error when
    // the microcontroller's identity is missing or not supported.
    int run();
    // The list output or the failed requirement's sentence.
    std::string getOutput() const;

    // What can be checked while the kit still runs its firmware: the image
    // is readable and the tool is in place and can be run (it is made
    // executable, as a flash does). The sentence of the first failed check,
    // or nothing when a flash can start once the kit is in its bootloader.
    static std::optional<std::string> checkImageAndTool(const std::string& imagePath,
                                                        const DfuToolSettings& settings = {});

    static std::string getDfuToolPathFromCurrentExecutablePath();
    // The tool's place below `directory`.
    static std::string dfuToolPathBelow(const std::string& directory);

    // The reboot address of a supported microcontroller ("Device name").
    static std::optional<uint32_t> rebootAddressOf(std::string_view deviceName);
    // Key/value lines of the identity output; colour sequences dropped,
    // blanks and tabs trimmed, later keys replacing earlier ones.
    static std::map<std::string, std::string> parseMcuInfo(const std::string& text);
    // The first number of one or two digits, or 100, directly followed by '%'.
    static std::optional<uint8_t> findPercentage(std::string_view line);

private:
    bool checkRequirements();
    bool isBootloaderStDevicePresent();
    std::map<std::string, std::string> getMcuInfo();
    void collectFlashOutput(const char* bytes, size_t size);
    void parseDfuToolOutput();
    void parseDfuToolOutputWaiting();
    void parseDfuToolOutputErasing();
    void parseDfuToolOutputProgramming();

    std::string imagePath;
    DfuToolProgressListener& listener;
    std::ostringstream output;
    std::string outputBuffer;
    std::string dfuToolPath;
    int maxAttempts;
    std::chrono::milliseconds retryDelay;
};
