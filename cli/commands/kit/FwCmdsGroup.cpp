/*
 * The "fw" group: flash writes a .hex image to the kit through the flashing tool, and show prints
 * the kit's firmware information as a table or as JSON. Flash reads the current firmware
 * information and checks the image's board against the kit's. It then checks the flash
 * prerequisites and reboots the kit into its bootloader through the connection handler. After a
 * pause it flashes, with CliDfuProgressBar reporting progress, then tries to reconnect and read
 * the new version. With -s the kit is not touched before flashing and no reconnection is tried;
 * with -d the command only performs the reboot. PendingDisconnectionCleanup withdraws the expected
 * disconnection registered for the reboot when the command's scope ends.
 */
#include "cli/commands/kit/FwCmdsGroup.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "cli/commands/kit/CliDfuProgressBar.h"
#include "cli/commands/kit/FwErrors.h"
#include "cli/shell/CommandErrors.h"
#include "cli/shell/DkConnectionHandler.h"
#include "cli/shell/JsonPrinter.h"
#include "cli/shell/TableFormatter.h"
#include "client/devkit/DevKit.h"
#include "client/devkit/FirmwareController.h"
#include "client/link/StrUtils.h"

using varnel::version::Version;

namespace {

// The kit reboots into its bootloader; give it time to show up on USB there
// before the flashing tool starts looking for it.
constexpr std::chrono::seconds kBootloaderStartPause{3};

Version unknownVersion()
{
    // Used for the current version with -s, and for the target version when the file name cannot
    // be parsed.
    return Version("Unknown", false);
}

// The kit's version for the text this command writes. A text the kit sent
// that is no version is kept whole in `raw`, which the version prints.
Version shownAsText(Version version)
{
    // The parameter is a copy, so the kit's FirmwareInfo keeps its text unescaped.
    version.raw = varnel::str::escapeControls(version.raw);
    return version;
}

// A new firmware-information request; RequestError passes on.
std::shared_ptr<FirmwareInfo> readFirmwareInfo(DevKit& devKit)
{
    std::shared_ptr<FirmwareInfo> info = devKit.getFirmwareController()->getFirmwareInfo();
    // A null result becomes an exception, so callers can dereference the returned pointer
    // directly.
    if (!info) {
        throw std::runtime_error("Unexpected failure when fetching DevKit firmware information.");
    }
    return info;
}

// The parser-time check of the image file argument.
CLI::Validator firmwareImageValidator()
{
    return CLI::Validator(
        [](std::string& path) -> std::string {
            // Existence is checked first, so a missing file is reported as missing whatever its
            // name. The extension test ignores case, so "IMAGE.HEX" is accepted.
            if (!varnel::path::fileExists(path)) {
                return "Selected firmware image file does not exist";
            }
            if (!varnel::str::endsWith(path, ".hex", varnel::str::Case::INSENSITIVE)) {
                return "Selected firmware image file is not a valid [.hex] file";
            }
            return {};
        },
        "", "");
}

// Reboots the kit into its bootloader; the link loss that follows is expected.
void switchToBootloader(DkConnectionHandler& handler, DevKit& devKit)
{
    // The request is wrapped so the handler treats the link loss caused by the reboot as expected
    // rather than as a failure.
    handler.runExpectingDisconnection([&devKit] { devKit.getFirmwareController()->switchToBootloaderMode(); });
}

// Withdraws, when the scope ends, an expected link loss that never came (the
// kit did not reboot): it would hide a later, real link loss.
class PendingDisconnectionCleanup {
public:
    explicit PendingDisconnectionCleanup(std::shared_ptr<DkConnectionHandler> handler) : handler(std::move(handler))
    {
    }
    ~PendingDisconnectionCleanup()
    {
        // The handler is null only if a null pointer was passed in; then there is nothing to
        // withdraw.
        if (handler) {
            handler->clearExpectedDisconnection();
        }
    }
    PendingDisconnectionCleanup(const PendingDisconnectionCleanup&) = delete;
    PendingDisconnectionCleanup& operator=(const PendingDisconnectionCleanup&) = delete;

private:
    std::shared_ptr<DkConnectionHandler> handler;
};

// "Firmware file [<file>] was flashed", or "Firmware probably upgraded to
// version [<target>]" when the file name tells the version.
void writeFlashedWithoutConfirmation(std::ostream& out, const std::string& file, const Version& target)
{
    // For example, with an unparseable name "my.hex" the text is "Firmware file [my.hex] was
    // flashed". With a parsed name, the version taken from the name is shown instead.
    if (target.unknown) {
        out << "Firmware file [" << file << "] was flashed";
    } else {
        out << "Firmware probably upgraded to version [" << target << "]";
    }
}

}  // namespace

// --- flash -----------------------------------------------------------------

FwFlashCmd::FwFlashCmd(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "flash", "Flash the chosen firmware image on the connected DevKit", out, false)
{
    // The image file and -d share a group that requires exactly one of them, so a line gives
    // either an image or -d, never both and never neither.
    modeGroup = subcommand->add_option_group("mode", "Command mode");
    modeGroup->add_option("file", firmwareFile, "firmware image file")
        ->type_name("TEXT")
        ->check(firmwareImageValidator());
    CLI::Option* dfuFlag = modeGroup->add_flag("-d,--dfu", dfuOnly, "only switch to DFU mode");
    modeGroup->require_option(1);
    // -s and -f both exclude -d: with -d there is no flash, so skipping the reboot or forcing a
    // board mismatch has no meaning.
    subcommand->add_flag("-s,--skip-dfu", skipDfu, "skip switching to DFU mode")->excludes(dfuFlag);
    subcommand
        ->add_flag("-f,--force", force,
                   "flashes even if the firmware file explicitly has another board information in its name")
        ->excludes(dfuFlag);
}

FwFlashCmd::~FwFlashCmd() = default;

void FwFlashCmd::resetOptionsAndFlags()
{
    firmwareFile.clear();
    dfuOnly = false;
    skipDfu = false;
    force = false;
}

void FwFlashCmd::executeImpl(std::ostream& out)
{
    std::shared_ptr<DkConnectionHandler> handler;
    std::shared_ptr<ConnectableDevKit> devKit;
    std::shared_ptr<FirmwareInfo> info;
    // With -s the kit is taken to be in its bootloader already, so no handler, kit or info is
    // fetched and these pointers stay null.
    if (!skipDfu) {
        handler = getDkConnectionHandler();
        devKit = handler->getDevKit();
        // Both -d and a normal flash need a connected kit to which the reboot request can be sent.
        if (!devKit || !devKit->isConnected()) {
            throw varnel::dk::DkRequiredError(getCompleteCommandName(), "without flag [-s]/[--skip-dfu]");
        }
        if (dfuOnly) {
            switchToBootloader(*handler, *devKit);
            out << "DevKit switched to bootloader mode\n";
            return;
        }
        // Read only after the -d branch, since switching alone needs no firmware information.
        info = readFirmwareInfo(*devKit);
    }
    const Version currentVersion = info ? shownAsText(info->version) : unknownVersion();
    // Without info, BoardSupportType_Length is never compared, because the mismatch check below
    // requires info.
    const BoardSupportType devKitBoard = info ? FirmwareInfo::boardNumberOf(info->boardType) : BoardSupportType_Length;

    // A name that cannot be parsed leaves file.valid false: the target version is then unknown and
    // the board check is skipped.
    const FirmwareFileInfo file = FirmwareController::parseFirmwareVersionFromFilename(firmwareFile);
    const Version targetVersion = file.valid ? file.version : unknownVersion();
    // Board numbers are compared, so two unknown boards agree.
    if (file.valid && !force && info && file.boardType != devKitBoard) {
        // The hint about -f is carried in the error so the user learns how to override the
        // mismatch.
        throw varnel::dk::FwUpgradeMismatch(FirmwareInfo::getBoardType(file.boardType, file.boardName),
                                            FirmwareInfo::getBoardType(devKitBoard, ""),
                                            "Use the '-f' flag to flash it anyway.\n");
    }
    // A kit sent to its bootloader stays there until it is flashed or reset
    // by hand, so whatever else the flash needs is checked before.
    if (!skipDfu) {
        // A returned reason means a prerequisite is missing. KitState::StillRunning tells the
        // error that the kit has not been rebooted yet.
        if (const std::optional<std::string> reason = FirmwareController::checkFlashPrerequisites(firmwareFile)) {
            throw varnel::dk::FwUpgradeFailed(targetVersion, currentVersion, *reason,
                                              varnel::dk::FwUpgradeFailed::KitState::StillRunning);
        }
    }

    out << "Upgrading firmware from version [" << currentVersion << "]\n"
        << "                     to version [" << targetVersion << "]\n\n";
    // Armed only after switchToBootloader has returned, so the expected disconnection it withdraws
    // has been registered. It lives until the command returns or throws.
    std::optional<PendingDisconnectionCleanup> cleanup;
    if (!skipDfu) {
        switchToBootloader(*handler, *devKit);
        cleanup.emplace(handler);
        // std::endl flushes, so the message appears before the three-second pause.
        out << "Switching to bootloader mode..." << std::endl;
        std::this_thread::sleep_for(kBootloaderStartPause);
    }
    // Flushed with -s as well, so everything above is written before the progress bar starts
    // drawing.
    out.flush();

    CliDfuProgressBar progressBar(out);
    // flashFirmware reports failure by returning false. The message then comes from the progress
    // bar, which fills it even when the flashing tool gives no text.
    if (!FirmwareController::flashFirmware(firmwareFile, progressBar)) {
        // The kit went to its bootloader: just now, or before this command with -s.
        throw varnel::dk::FwUpgradeFailed(targetVersion, currentVersion, progressBar.getFailureMessage(),
                                          varnel::dk::FwUpgradeFailed::KitState::MayWaitInBootloader);
    }
    // Ends the line the progress bar drew on before any further message.
    out << "\n";

    // Tried only when this command rebooted the kit: with -s the handler is null, and the
    // short-circuit keeps it from being dereferenced.
    if (!skipDfu && handler->attemptReconnect(DkConnectionHandler::RECONNECT_TIMEOUT)) {
        const Version newVersion = readFirmwareInfo(*devKit)->version;
        // A version the kit reports as unknown falls back to the message built from the file name.
        if (!newVersion.unknown) {
            out << "Firmware upgraded to version [" << newVersion << "]\n";
        } else {
            writeFlashedWithoutConfirmation(out, firmwareFile, targetVersion);
            out << "\n";
        }
        return;
    }
    // Reached with -s, or when the kit did not reconnect within RECONNECT_TIMEOUT.
    writeFlashedWithoutConfirmation(out, firmwareFile, targetVersion);
    out << ", but the DevKit is no longer connected.\n"
        << "If there is no heartbeat LED, make sure \"BOOT select\" is in \"FM\" position, and reset the DevKit "
           "using the reset button.\n";
}

// --- show ------------------------------------------------------------------

FwShowCmd::FwShowCmd(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "show", "Get and print DevKit firmware information", out, true)
{
    subcommand->alias("sh");
    addJsonOutputFlag(jsonOutput.json);
    addJsonOutputFlagPretty(jsonOutput.jsonPretty);
}

FwShowCmd::~FwShowCmd() = default;

void FwShowCmd::resetOptionsAndFlags()
{
    jsonOutput.reset();
}

void FwShowCmd::executeImpl(std::ostream& out)
{
    const std::shared_ptr<FirmwareInfo> info = readFirmwareInfo(*getDevKit());
    // The same rows feed both outputs, so the labels are also the JSON keys.
    const std::vector<std::pair<std::string, std::string>> rows{
        {"Board Type", info->boardType},
        {"Version", varnel::str::toString(info->version)},
        {"Core-Version", varnel::str::toString(info->coreVersion)},
        {"Stack-Version", varnel::str::toString(info->stackVersion)},
        {"Build Machine Hostname", info->buildMachineHostname},
        {"Build Time", info->buildTime},
    };

    if (jsonOutput.requested()) {
        jpr::json_printer printer(out, jsonOutput.jsonPretty, JSON_INDENT);
        for (const auto& [label, value] : rows) {
            // Values go into the JSON as read; control characters are escaped only for the table.
            printer.print(label, value);
        }
        return;
    }
    tableformatter::TableFormatter table(2, 40);
    // The separator goes between rows only, never after the last one.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        table << rows[i].first << varnel::str::escapeControls(rows[i].second);
        if (i + 1 < rows.size()) {
            table.addHorizontalLine('-');
        }
    }
    table.append(out, "Firmware Information", {"Info", "Value"});
}

// --- group -----------------------------------------------------------------

FwCmdsGroup::FwCmdsGroup(CLI::App& parent, std::ostream& out)
    : BaseCmdsGroup(parent, "fw", "Interact with the DevKit firmware", out, true),
      flashCmd(std::make_unique<FwFlashCmd>(*subcommand, out)),
      showCmd(std::make_unique<FwShowCmd>(*subcommand, out))
{
}

// Defaulted here, where both command types are complete, as the unique_ptr members require.
FwCmdsGroup::~FwCmdsGroup() = default;
