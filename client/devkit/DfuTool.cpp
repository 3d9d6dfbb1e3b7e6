/*
 * Drives the external flashing tool as child processes to write a firmware image onto a kit in its
 * USB bootloader, and turns the tool's text into listener progress. run() repeats
 * checkRequirements() until the files exist, the tool can be run and the device listing reports
 * exactly one device. It then reads the microcontroller's identity, maps its device name to a
 * reboot address and starts the flash. During the flash, output bytes are cut into lines at
 * separator bytes, and each line goes to the parser for the listener's current state, which steps
 * the listener from waiting through erasing and programming to finished. The stream output holds
 * messages for getOutput(), while outputBuffer holds the partial flash line or the identity text.
 */
#include "client/devkit/DfuTool.h"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "client/devkit/ModulePath.h"
#include "client/devkit/Process.h"
#include "client/link/StrUtils.h"

using varnel::process::Process;

void DfuToolProgressListener::nextState()
{
    // The state is advanced before the hook runs, so stateChanged already sees getState() equal to
    // after.
    const State before = state;
    state = static_cast<State>(state + 1);
    stateChanged(before, state);
}

// The default hook does nothing; subclasses override it to react to phase changes.
void DfuToolProgressListener::stateChanged(State, State)
{
}

const std::string DfuTool::flashBaseAddSTDevice = "0x8000000";
const std::string DfuTool::magicNumberValue = "0xDEADBEEF";

namespace {

constexpr std::string_view kToolBelowModule = "/tools/linux/STM32CubeProgrammer/bin/STM32_Programmer_CLI";
constexpr std::string_view kOneDeviceInDfuMode = "Total number of available STM32 device in DFU mode: 1";
// These markers move the listener from waiting to erasing and from erasing to programming.
constexpr std::string_view kErasingMarker = "Erasing memory";
constexpr std::string_view kProgrammingMarker = "Download in Progress";
// The flash output is parsed line by line as it arrives.
constexpr size_t kFlashReadBufferSize = 12;

struct SupportedMcu {
    std::string_view deviceName;
    uint32_t rebootAddress;
};

// Device names are compared whole and case-sensitively with the identity output's "Device name"
// value.
constexpr std::array kSupportedMcus{
    SupportedMcu{"STM32U575/STM32U585", 0x200BFFFC},
    SupportedMcu{"STM32F413/F423", 0x2004FFFC},
    SupportedMcu{"STM32H7A/B", 0x2001FFFC},
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The tool reports the device count in a sentence; exactly one device
// counts, so a count of 10 to 19 is not mistaken for it.
bool reportsOneDevice(const std::string& listOutput)
{
    // Each search restarts at at + 1, so every occurrence is tried; for "...DFU mode: 12" the
    // match is followed by '2' and rejected, while a match at the very end or followed by a
    // newline is accepted.
    for (size_t at = listOutput.find(kOneDeviceInDfuMode); at != std::string::npos;
         at = listOutput.find(kOneDeviceInDfuMode, at + 1)) {
        const size_t after = at + kOneDeviceInDfuMode.size();
        if (after == listOutput.size() || !isDigit(listOutput[after])) {
            return true;
        }
    }
    return false;
}

// Drops every terminal colour sequence: ESC '[' digits/semicolons 'm'.
std::string withoutColourSequences(std::string_view line)
{
    std::string plain;
    plain.reserve(line.size());
    size_t i = 0;
    // An ESC '[' that is not closed by 'm' after digits and semicolons stays as ordinary text:
    // "\x1B[1;32mOK" becomes "OK", while "\x1B[2J" is kept whole.
    while (i < line.size()) {
        if (line[i] == '\x1B' && i + 1 < line.size() && line[i + 1] == '[') {
            size_t end = i + 2;
            while (end < line.size() && (isDigit(line[end]) || line[end] == ';')) {
                ++end;
            }
            if (end < line.size() && line[end] == 'm') {
                i = end + 1;
                continue;
            }
        }
        plain += line[i++];
    }
    return plain;
}

// A key and a value split at the last colon. Like a search for "(.*):(.*)",
// whose '.' stops at carriage returns: the first carriage-return-separated
// piece of the line that holds a colon is used.
std::optional<std::pair<std::string, std::string>> keyAndValue(std::string_view line)
{
    size_t begin = 0;
    // The <= bound lets an empty last piece be examined; for "a\rb:c" the first piece has no colon
    // and "b" and "c" are returned, and with rfind "x:y:z" splits into "x:y" and "z".
    while (begin <= line.size()) {
        size_t end = line.find('\r', begin);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        const std::string_view piece = line.substr(begin, end - begin);
        const size_t colon = piece.rfind(':');
        if (colon != std::string_view::npos) {
            return std::make_pair(std::string(piece.substr(0, colon)), std::string(piece.substr(colon + 1)));
        }
        begin = end + 1;
    }
    return std::nullopt;
}

bool isFlashOutputSeparator(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    // Carriage return, line feed and the two other byte values each end a line of flash output, so
    // text rewritten in place with carriage returns still arrives line by line.
    return byte == 0x0D || byte == 0x0A || byte == 0xDB || byte == 0xB1;
}

void clearStream(std::ostringstream& stream)
{
    // Both the text and the error flags are reset, so writes succeed again after a failed one.
    stream.str({});
    stream.clear();
}

std::string toolPathOf(const DfuToolSettings& settings)
{
    // A set module directory takes precedence over the running program's own directory.
    return settings.moduleDirectory ? DfuTool::dfuToolPathBelow(*settings.moduleDirectory)
                                    : DfuTool::getDfuToolPathFromCurrentExecutablePath();
}

// The sentence of a missing image or tool file, or nothing.
std::optional<std::string> missingImageOrTool(const std::string& imagePath, const std::string& toolPath)
{
    if (!varnel::path::fileExists(imagePath)) {
        return "Image file [" + imagePath + "] does not exist";
    }
    if (!varnel::path::fileExists(toolPath)) {
        return "DFU Tool executable [" + toolPath + "] does not exist";
    }
    return std::nullopt;
}

// The tool may have lost its execute bit (copied or unpacked without it):
// give it one, then make sure it is a file this process can run.
bool makeExecutable(const std::string& toolPath)
{
    // A failing chmod, for example on a missing path, ends the check before the file test.
    Process addExecuteBit({"chmod", "+x", toolPath});
    if (addExecuteBit.getExitStatus() != 0) {
        return false;
    }
    std::error_code error;
    // The error_code overload keeps the file query from throwing; any error counts as not
    // runnable.
    return std::filesystem::is_regular_file(toolPath, error) && access(toolPath.c_str(), X_OK) == 0;
}

}  // namespace

// The tool path is fixed here; the settings are not read again later.
DfuTool::DfuTool(std::string imagePath, DfuToolProgressListener& listener, const DfuToolSettings& settings)
    : imagePath(std::move(imagePath)),
      listener(listener),
      dfuToolPath(toolPathOf(settings)),
      maxAttempts(settings.maxAttempts),
      retryDelay(settings.retryDelay)
{
}

std::string DfuTool::getDfuToolPathFromCurrentExecutablePath()
{
    return dfuToolPathBelow(varnel::path::getModulePath());
}

std::string DfuTool::dfuToolPathBelow(const std::string& directory)
{
    // Plain concatenation: the suffix starts with '/', so a directory ending in '/' gives a
    // doubled slash.
    return directory + std::string(kToolBelowModule);
}

std::string DfuTool::getOutput() const
{
    return output.str();
}

int DfuTool::run()
{
    bool ready = false;
    // With the defaults this is at most 50 checks with 100 ms pauses, about five seconds; a
    // maxAttempts of 0 or less runs no check and returns -1.
    for (int attempt = 0; attempt < maxAttempts && !ready; ++attempt) {
        ready = checkRequirements();
        if (!ready) {
            // sleep_for resumes after a signal interrupts it.
            std::this_thread::sleep_for(retryDelay);
        }
    }
    if (!ready) {
        return -1;
    }
    clearStream(output);

    // A failed identity query yields an empty map, which reaches the throw below.
    const std::map<std::string, std::string> mcuInfo = getMcuInfo();
    const auto deviceName = mcuInfo.find("Device name");
    if (deviceName == mcuInfo.end()) {
        throw std::runtime_error("Failed to get MCU information");
    }
    spdlog::debug("Flashing firmware to MCU: {}", deviceName->second);
    const std::optional<uint32_t> rebootAddress = rebootAddressOf(deviceName->second);
    if (!rebootAddress) {
        throw std::runtime_error("Unsupported MCU: " + deviceName->second);
    }
    // Uppercase hex with a 0x prefix, e.g. 0x2004FFFC, the same form as the other address
    // argument.
    const std::string rebootAddressText = fmt::format("0x{:X}", *rebootAddress);
    spdlog::debug("Using reboot address: {}", rebootAddressText);

    // Cleared so the first flash line does not begin with leftover identity text.
    outputBuffer.clear();
    // Output arrives through collectFlashOutput in reads of at most kFlashReadBufferSize bytes; a
    // line split across reads is joined in outputBuffer.
    Process flash({dfuToolPath, "--connect", "port=usb1", "-d", imagePath, "-w32", rebootAddressText, magicNumberValue,
                   "--start", flashBaseAddSTDevice},
                  [this](const char* bytes, size_t size) { collectFlashOutput(bytes, size); }, kFlashReadBufferSize);
    // A last line not followed by a separator byte is never parsed.
    return flash.getExitStatus();
}

std::optional<std::string> DfuTool::checkImageAndTool(const std::string& imagePath, const DfuToolSettings& settings)
{
    const std::string toolPath = toolPathOf(settings);
    // A missing image is reported before a missing tool, and only the first failure is returned.
    if (std::optional<std::string> missing = missingImageOrTool(imagePath, toolPath)) {
        return missing;
    }
    if (!makeExecutable(toolPath)) {
        return "DFU Tool executable [" + toolPath + "] cannot be run";
    }
    return std::nullopt;
}

bool DfuTool::checkRequirements()
{
    // Each attempt starts empty, so getOutput reports only the last attempt's reason.
    clearStream(output);
    if (const std::optional<std::string> missing = missingImageOrTool(imagePath, dfuToolPath)) {
        output << *missing;
        return false;
    }
    // On success the list output is dropped, leaving output empty for run.
    if (isBootloaderStDevicePresent()) {
        clearStream(output);
        return true;
    }
    output << "No DevKit found in bootloader mode";
    return false;
}

bool DfuTool::isBootloaderStDevicePresent()
{
    if (!varnel::path::fileExists(dfuToolPath)) {
        return false;
    }
    if (!makeExecutable(dfuToolPath)) {
        return false;
    }
    // The whole list output is searched once the tool has ended, so the
    // sentence is found even when it arrives split over two reads.
    Process list({dfuToolPath, "-l usb"}, [this](const char* bytes, size_t size) {
        output.write(bytes, static_cast<std::streamsize>(size));
    });
    // A nonzero exit counts as no device, even when the text would match.
    if (list.getExitStatus() != 0) {
        return false;
    }
    return reportsOneDevice(output.str());
}

std::map<std::string, std::string> DfuTool::getMcuInfo()
{
    // outputBuffer is shared with the flash phase; it is cleared before and after so neither phase
    // sees the other's text.
    outputBuffer.clear();
    Process identity({dfuToolPath, "-c port=usb1"},
                     [this](const char* bytes, size_t size) { outputBuffer.append(bytes, size); });
    const int status = identity.getExitStatus();
    std::map<std::string, std::string> info;
    if (status != 0) {
        spdlog::error("Failed to get MCU information");
    } else {
        info = parseMcuInfo(outputBuffer);
    }
    outputBuffer.clear();
    return info;
}

std::optional<uint32_t> DfuTool::rebootAddressOf(std::string_view deviceName)
{
    for (const SupportedMcu& mcu : kSupportedMcus) {
        if (mcu.deviceName == deviceName) {
            return mcu.rebootAddress;
        }
    }
    return std::nullopt;
}

std::map<std::string, std::string> DfuTool::parseMcuInfo(const std::string& text)
{
    std::map<std::string, std::string> info;
    size_t begin = 0;
    // Lines end at line feeds; carriage returns inside a line are left to keyAndValue, and a line
    // without a colon is skipped.
    while (begin <= text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = withoutColourSequences(std::string_view(text).substr(begin, end - begin));
        begin = end + 1;
        const auto pair = keyAndValue(line);
        if (!pair) {
            continue;
        }
        std::string key = varnel::str::strip(pair->first, " \\t");
        std::string value = varnel::str::strip(pair->second, " \\t");
        spdlog::debug("MCU information: {}={}", key, value);
        // A repeated key keeps its last value.
        info[std::move(key)] = std::move(value);
    }
    return info;
}

std::optional<uint8_t> DfuTool::findPercentage(std::string_view line)
{
    // Bounds-checked helpers, so tests at p + 1 and p + 2 never read past the end.
    const auto digitAt = [&](size_t i) { return i < line.size() && isDigit(line[i]); };
    const auto percentAt = [&](size_t i) { return i < line.size() && line[i] == '%'; };
    // Traces: at "45%" the two-digit test gives 45; "7%" gives 7; at "100%" the two-digit test
    // fails because the third character is '0', the one-digit test fails, then 100 matches; "05%"
    // fails at '0' and gives 5 at '5'.
    for (size_t p = 0; p < line.size(); ++p) {
        // In the order a backtracking search tries them: two digits (the
        // first not 0), one digit, then 100.
        if (line[p] >= '1' && line[p] <= '9' && digitAt(p + 1) && percentAt(p + 2)) {
            return static_cast<uint8_t>((line[p] - '0') * 10 + (line[p + 1] - '0'));
        }
        if (digitAt(p) && percentAt(p + 1)) {
            return static_cast<uint8_t>(line[p] - '0');
        }
        if (line.substr(p, 4) == "100%") {
            return 100;
        }
    }
    return std::nullopt;
}

void DfuTool::collectFlashOutput(const char* bytes, size_t size)
{
    // Consecutive separators such as CR LF give no empty lines, because an empty buffer is not
    // parsed.
    for (size_t i = 0; i < size; ++i) {
        if (!isFlashOutputSeparator(bytes[i])) {
            outputBuffer += bytes[i];
        } else if (!outputBuffer.empty()) {
            parseDfuToolOutput();
        }
    }
}

void DfuTool::parseDfuToolOutput()
{
    // In FINISHED or any other state lines are ignored, but the buffer is still cleared below so
    // they do not pile up.
    switch (listener.getState()) {
    case DfuToolProgressListener::WAITING:
        parseDfuToolOutputWaiting();
        break;
    case DfuToolProgressListener::ERASING:
        parseDfuToolOutputErasing();
        break;
    case DfuToolProgressListener::PROGRAMMING:
        parseDfuToolOutputProgramming();
        break;
    default:
        break;
    }
    outputBuffer.clear();
}

void DfuTool::parseDfuToolOutputWaiting()
{
    // Only the phase change is looked for; every other waiting line is discarded.
    if (outputBuffer.find(kErasingMarker) != std::string::npos) {
        listener.nextState();
    }
}

void DfuTool::parseDfuToolOutputErasing()
{
    if (outputBuffer.find(kProgrammingMarker) != std::string::npos) {
        listener.nextState();
    }
}

void DfuTool::parseDfuToolOutputProgramming()
{
    try {
        const std::optional<uint8_t> percentage = findPercentage(outputBuffer);
        if (!percentage) {
            return;
        }
        listener.updateProgress(*percentage);
        // 100 is first reported through updateProgress, then moves the listener on to FINISHED,
        // after which later lines are ignored.
        if (*percentage == 100) {
            listener.nextState();
        }
    } catch (const std::exception&) {
        // A listener that fails on one line must not end the flash.
    }
}
