/*
 * Firmware-level actions on the kit: a command that sends it into its bootloader, a command that
 * decodes its firmware description, and a flash through DfuTool whose failure text is handed to
 * the listener. parseFirmwareVersionFromFilename reads the board name and version from an image
 * name of the form <board>$<version>.hex without running a regex.
 */
#include "client/devkit/FirmwareController.h"

#include <string_view>

#include "client/link/DkCommand.h"

using varnel::version::Version;

FirmwareController::FirmwareController(DkStack& stack) : stack(stack)
{
}

void FirmwareController::switchToBootloaderMode()
{
    // No payload and no answer to decode; whether a lost link is tolerated is looked up for this
    // command id.
    stack.executeCommand(CommandId_SwitchToBootloaderMode, nullptr, nullptr, std::nullopt,
                         dkCommandExpectsLinkLoss(CommandId_SwitchToBootloaderMode));
}

std::shared_ptr<FirmwareInfo> FirmwareController::getFirmwareInfo()
{
    std::shared_ptr<FirmwareInfo> info;
    DkDecoder decoder = [&info](DataReader& reader) {
        uint8_t present = 0;
        // A zero first byte means the kit gives no description: the decoder returns false and info
        // stays null.
        if (!dataReaderReadUint8(&reader, &present) || present == 0) {
            return false;
        }
        uint16_t board = 0;
        std::string stackVersion;
        std::string coreVersion;
        std::string version;
        std::string hostname;
        std::string buildTime;
        if (!dataReaderReadUint16(&reader, &board) || !reader.read(stackVersion) || !reader.read(coreVersion) ||
            !reader.read(version) || !reader.read(hostname) || !reader.read(buildTime)) {
            return false;
        }
        // info is set before the emptiness check, so trailing bytes fail the decoding even though
        // info was filled.
        info = std::make_shared<FirmwareInfo>(Version(stackVersion, false), Version(coreVersion, false),
                                              Version(version, false), hostname, buildTime, board);
        return dataReaderIsEmpty(&reader);
    };
    stack.executeCommand(CommandId_GetFirmwareInformation, nullptr, &decoder, std::nullopt, false);
    return info;
}

bool FirmwareController::flashFirmware(const std::string& imagePath, DfuToolProgressListener& listener,
                                       const DfuToolSettings& settings)
{
    DfuTool tool(imagePath, listener, settings);
    if (tool.run() == 0) {
        return true;
    }
    // Only a nonzero status or -1 gets here; exceptions from run, for a missing or unsupported
    // identity, propagate without calling setFailureWithMessage.
    listener.setFailureWithMessage(tool.getOutput());
    return false;
}

std::optional<std::string> FirmwareController::checkFlashPrerequisites(const std::string& imagePath,
                                                                       const DfuToolSettings& settings)
{
    return DfuTool::checkImageAndTool(imagePath, settings);
}

// Finds what a search for "(.*?)\$(<version>)\.hex" finds, without running a
// backtracking regex over a name of any length. A version never holds ".h",
// so after a '$' only the text up to the first ".hex" can be the version; the
// first '$' with a version wins, and the board name runs back to the start of
// its line ('.' stops at line feeds and carriage returns).
FirmwareFileInfo FirmwareController::parseFirmwareVersionFromFilename(const std::string& fileName)
{
    static constexpr std::string_view kSuffix = ".hex";
    FirmwareFileInfo result;
    result.version = Version("Unknown", false);

    size_t suffix = 0;
    for (size_t dollar = fileName.find('$'); dollar != std::string::npos; dollar = fileName.find('$', dollar + 1)) {
        // One ".hex" search serves every '$' before it, and a new search starts only once a '$'
        // lies at or past it; for "BoardA$1.2.0.hex" the '$' is at 6, the suffix at 12 and the
        // candidate is "1.2.0".
        if (suffix <= dollar) {
            suffix = fileName.find(kSuffix, dollar + 1);
            if (suffix == std::string::npos) {
                break;
            }
        }
        const std::string_view candidate = std::string_view(fileName).substr(dollar + 1, suffix - dollar - 1);
        // An overlong candidate is skipped before parsing, which bounds the work done per '$'.
        if (candidate.size() > Version::kMaxVersionTextLength) {
            continue;
        }
        Version version(candidate, false);
        // When the text after one '$' does not parse, the next '$' is tried, and the board name
        // then includes the earlier '$'.
        if (version.unknown) {
            continue;
        }
        // Searching backwards from the '$', the board name starts after the last CR or LF before
        // it, or at 0.
        const size_t lineBreak = fileName.find_last_of("\r\n", dollar);
        const size_t nameStart = lineBreak == std::string::npos ? 0 : lineBreak + 1;
        result.valid = true;
        result.version = std::move(version);
        result.boardName = fileName.substr(nameStart, dollar - nameStart);
        result.boardType = FirmwareInfo::boardNumberOf(result.boardName);
        return result;
    }
    // With no match, valid stays false, the version reads "Unknown" and the board fields keep
    // their defaults.
    return result;
}
