/*
 * Commands of the "dk" group: connect, disconnect, list detected kits, report connection status,
 * read the kit's information, reset the kit and put an IC to sleep. Each constructor registers its
 * options on its own CLI11 subcommand. executeImpl works through the shared connection handler or
 * the current kit. resetOptionsAndFlags puts the option fields back to their defaults, so the
 * values of one parsed line do not carry into the next. Commands with a JSON flag write through a
 * json_printer, where every container opened by a print call is closed by a later finalize.
 */
#include "cli/commands/kit/DkCmdsGroup.h"

#include <CLI/CLI.hpp>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "cli/shell/ConnectionErrors.h"
#include "cli/shell/DkConnectionHandler.h"
#include "cli/shell/JsonPrinter.h"
#include "cli/shell/TableFormatter.h"
#include "client/devkit/DevKit.h"
#include "client/devkit/DevKitController.h"
#include "client/devkit/DevKitInfo.h"
#include "client/link/StrUtils.h"

namespace {

// Refuses, while the line is parsed, a port on which no kit is detected.
CLI::Validator detectedComPort()
{
    // Runs while the line is parsed, so a port with no detected kit stops the command before
    // executeImpl. Returning an empty string accepts the value, and the empty name and description
    // add nothing to the help.
    return CLI::Validator(
        [](std::string& port) -> std::string {
            if (!AbstractCliCommand::getDkConnectionHandler()->isValidComPort(port)) {
                throw CLI::ValidationError("ERROR: No available DevKit with comPort [" + port + "]");
            }
            return {};
        },
        "", "");
}

// "0x" and the chip id in upper-case hex, at least two digits; "-" without an IC.
std::string chipText(const DevKitInfo::SlotInfo& slot)
{
    if (!slot.isConnected) {
        return "-";
    }
    std::ostringstream text;
    // setw sets a minimum width of two with '0' fill, so an id of 10 prints as 0x0A, 255 as 0xFF,
    // and 4096 as 0x1000.
    text << "0x" << std::uppercase << std::hex << std::setw(2) << std::setfill('0') << slot.chipId;
    return text.str();
}

// One kit-information request.
std::shared_ptr<const DevKitInfo> requestDevKitInfo(DevKit& kit)
{
    auto info = kit.getDevKitController()->getDevKitInfo();
    // A null result becomes an exception, so callers can dereference the returned pointer without
    // checking.
    if (!info) {
        throw std::runtime_error("Unexpected failure when fetching DevKit information.");
    }
    return info;
}

}  // namespace

// --- connect -----------------------------------------------------------------

DkConnectCmd::DkConnectCmd(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "connect", "Connect to a DevKit", out, false)
{
    subcommand->add_flag("-f,--force", force,
                         "Try a new connection even if there is already one, terminating the current one");
    // The positional port is checked by detectedComPort at parse time. When it is left out,
    // connect receives an empty name.
    subcommand->add_option("comPort", comPort, "Choose a specific serial serial port without being prompted")
        ->check(detectedComPort());
    // The TCP options are hidden from the help. tcpPort keeps DEFAULT_TCP_PORT unless -p is given.
    hiddenOptions().add_option("-t,--tcp", tcpAddress, "DevKit serial tcpAddress (ex: 127.0.0.1)");
    hiddenOptions().add_option("-p,--port", tcpPort, "DevKit serial com port (ex: 6222)")->type_name("UINT");
}

void DkConnectCmd::executeImpl(std::ostream& out)
{
    auto handler = getDkConnectionHandler();
    // Connected means connected still at the line's result: a kit that drops
    // the new link right after answering fails the command.
    handler->holdLinkToLineResult();
    // A non-empty TCP address takes precedence: a positional port given on the same line is
    // ignored.
    if (!tcpAddress.empty()) {
        handler->tcpConnect(out, tcpAddress, tcpPort, force);
    } else {
        handler->connect(out, comPort, force);
    }
}

void DkConnectCmd::resetOptionsAndFlags()
{
    comPort.clear();
    tcpAddress.clear();
    // Restored to DEFAULT_TCP_PORT rather than zero, so a later line with -t but without -p uses
    // 8282.
    tcpPort = DEFAULT_TCP_PORT;
    force = false;
}

// --- disconnect --------------------------------------------------------------

DkDisconnectCmd::DkDisconnectCmd(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "disconnect", "Disconnect from the connected DevKit", out, false)
{
    subcommand->add_flag("-s,--stack", releaseStack, "Disconnects completely by destroying the stack too");
}

void DkDisconnectCmd::executeImpl(std::ostream& out)
{
    // Both "nothing to disconnect" errors end in the same message, so disconnecting twice does not
    // fail the command.
    try {
        getDkConnectionHandler()->disconnect(out, releaseStack);
    } catch (const varnel::dk::NoDkToDisconnectError&) {
        out << "DK already disconnected";
    } catch (const varnel::dk::DkAlreadyDisconnectedError&) {
        out << "DK already disconnected";
    }
}

void DkDisconnectCmd::resetOptionsAndFlags()
{
    releaseStack = false;
}

// --- info --------------------------------------------------------------------

DkInfoCmd::DkInfoCmd(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "info", "Get and print DevKit information", out, true)
{
    addJsonOutputFlagPretty(jsonOutput.jsonPretty);
    addJsonOutputFlag(jsonOutput.json);
}

void DkInfoCmd::executeImpl(std::ostream& out)
{
    const auto info = requestDevKitInfo(*getDevKit());

    // Text and JSON are both built in full in separate buffers, and only one of them is written at
    // the end. Each value is therefore handed to both forms as it is read.
    std::stringstream text;
    std::stringstream jsonText;
    jpr::json_printer printer(jsonText, jsonOutput.jsonPretty, JSON_INDENT);

    text << "Model : \t" << info->getProductName() << '\n';
    printer.print("model", info->getProductName());
    // Control characters are escaped for the text only; the JSON receives the version string as
    // the kit sent it.
    text << "Version : \t" << varnel::str::escapeControls(info->getVersion()) << '\n';
    printer.print("version", info->getVersion());

    const std::vector<ApplicationMode> modes = info->getModeSupported();
    // Opens the "modes" array. The finalize after the loop closes it and leaves the top-level
    // object open for the "ic" array.
    printer.print("modes", jpr::json_printer::container_type::array);
    for (ApplicationMode mode : modes) {
        printer.print(varnel::str::toString(mode));
    }
    printer.finalize();
    // A kit with a single mode has nothing to choose from: no Modes line.
    if (modes.size() >= 2) {
        text << "Modes : \t";
        for (std::size_t i = 0; i < modes.size(); ++i) {
            // The current mode is tagged with no space before it. With two modes and the second
            // current, the line reads "Modes : \t<first>, <second>(Current)".
            text << (i == 0 ? "" : ", ") << modes[i]
                 << (modes[i] == info->getApplicationMode() ? "(Current)" : "");
        }
        text << "\n\n";
    }

    using tableformatter::HorizontalAlignment;
    using tableformatter::VerticalAlignment;
    // Five column specs, one for each cell added per row and for each of the five header labels
    // passed to append.
    tableformatter::TableFormatter table({
        {10, ' ', HorizontalAlignment::Center, VerticalAlignment::Top},
        {15, ' ', HorizontalAlignment::Center, VerticalAlignment::Top},
        {10, ' ', HorizontalAlignment::Center, VerticalAlignment::Top},
        {10, ' ', HorizontalAlignment::Center, VerticalAlignment::Top},
        {10, ' ', HorizontalAlignment::Center, VerticalAlignment::Top},
    });
    printer.print("ic", jpr::json_printer::container_type::array);
    const auto& slots = info->getSlots();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const auto& slot = slots[i];
        // Computed once and used for both outputs, so a disconnected slot shows "-" as its chip id
        // in the table and in the JSON.
        const std::string chip = chipText(slot);
        // The separator goes between rows only, never before the first one.
        if (i != 0) {
            table.addHorizontalLine('-');
        }
        // Only the slot name is escaped. The voltage limits are written as plain integers in
        // millivolts.
        table.addRow({varnel::str::escapeControls(slot.name), slot.isConnected ? "Connected" : "Not connected", chip,
                      std::to_string(slot.icInfo.vMinMilliVolt), std::to_string(slot.icInfo.vMaxMilliVolt)});
        printer.print(jpr::json_printer::container_type::object);
        printer.print("name", slot.name);
        printer.print("connected", slot.isConnected);
        printer.print("chipId", chip);
        printer.print("mV_min", slot.icInfo.vMinMilliVolt);
        printer.print("mV_max", slot.icInfo.vMaxMilliVolt);
        printer.finalize();
    }
    // Going by the open calls above, this finalize closes the "ic" array and the next one closes
    // the top-level object.
    printer.finalize();
    printer.finalize();
    // The table goes into the text buffer after the model, version and modes lines, so it appears
    // only in the text form.
    table.append(text, "IC list", {"Name", "Status", "Chip ID", "Min. Voltage (mV)", "Max. Voltage (mV)"});

    // jsonText was filled even when JSON was not asked for; only the chosen buffer reaches out.
    out << (jsonOutput.requested() ? jsonText.str() : text.str());
}

void DkInfoCmd::resetOptionsAndFlags()
{
    jsonOutput.reset();
}

// --- list --------------------------------------------------------------------

DkListCmd::DkListCmd(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "list", "List available DevKits", out, false)
{
    subcommand->alias("ls");
    addJsonOutputFlag(jsonOutput.json);
    addJsonOutputFlagPretty(jsonOutput.jsonPretty);
}

void DkListCmd::executeImpl(std::ostream& out)
{
    // Text output uses the handler's port listing. For JSON the kits are listed here: one key per
    // port, with the product as its value.
    if (!jsonOutput.requested()) {
        DkConnectionHandler::printComPorts(out);
        return;
    }
    jpr::json_printer printer(out, jsonOutput.jsonPretty, JSON_INDENT);
    for (const SerialInfo& kit : DevKit::listDevKits()) {
        printer.print(kit.port, kit.product);
    }
    printer.finalize();
}

void DkListCmd::resetOptionsAndFlags()
{
    jsonOutput.reset();
}

// --- status ------------------------------------------------------------------

DkStatusCmd::DkStatusCmd(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "status", "Get the DevKit connection status", out, false)
{
    addJsonOutputFlag(jsonOutput.json);
    addJsonOutputFlagPretty(jsonOutput.jsonPretty);
}

void DkStatusCmd::executeImpl(std::ostream& out)
{
    const auto kit = getDevKit();
    // A kit object can exist while its link is down, so three cases are told apart: no kit, kit
    // connected, and kit built but disconnected.
    const bool connected = kit && kit->isConnected();
    std::string status;
    if (!kit) {
        status = "Not connected to a DevKit\n";
    } else if (connected) {
        // Only the connected case queries the kit. A failed request throws from requestDevKitInfo
        // instead of producing a status line.
        status = "Connected to DevKit [" + requestDevKitInfo(*kit)->getProductName() + "] @ [" + kit->getConnectionInfos() + "]\n";
    } else {
        status = "Stack built for DevKit @ [" + kit->getConnectionInfos() +
                 "] but DevKit is currently disconnected\n";
    }

    if (!jsonOutput.requested()) {
        out << status;
        return;
    }
    jpr::json_printer printer(out, jsonOutput.jsonPretty, JSON_INDENT);
    printer.print("connected", connected);
    // "stack-info" is written only when a kit object exists. The "status" value keeps the text's
    // trailing newline.
    if (kit) {
        printer.print("stack-info", kit->getConnectionInfos());
    }
    printer.print("status", status);
    printer.finalize();
}

void DkStatusCmd::resetOptionsAndFlags()
{
    jsonOutput.reset();
}

// --- reset -------------------------------------------------------------------

DkResetCmd::DkResetCmd(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "reset", "Resets the dev kit", out, true)
{
}

void DkResetCmd::executeImpl(std::ostream& out)
{
    const auto kit = getDevKit();
    // A refused request leaves no expected disconnection behind: it would
    // hide the report of a later, real link loss.
    const bool reconnected =
        getDkConnectionHandler()->runAndReconnect([&kit] { kit->getDevKitController()->resetDevKit(); });
    // A kit that does not come back is reported in the message; the command itself still succeeds.
    out << (reconnected ? "The DevKit was reset.\n"
                        : "The DevKit was probably reset, but the DevKit is no longer connected.\n");
}

// --- sleep -------------------------------------------------------------------

DkSleepCmd::DkSleepCmd(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "sleep", "Sleep the IC", out, true)
{
    // Hidden from the help. The slot defaults to 0, the value resetOptionsAndFlags restores.
    hiddenOptions().add_option("-s,--slot", slot, "Slot ID to sleep")->type_name("UINT");
}

// Nothing is printed when the request returns.
void DkSleepCmd::executeImpl(std::ostream&)
{
    getDevKit()->getDevKitController()->enableKyrIcSleep(slot);
}

void DkSleepCmd::resetOptionsAndFlags()
{
    slot = 0;
}

// --- group -------------------------------------------------------------------

DkCmdsGroup::DkCmdsGroup(CLI::App& parent, std::ostream& out)
    : BaseCmdsGroup(parent, "dk", "Connect to a DevKit and get information about it", out, false),
      connectCmd(std::make_unique<DkConnectCmd>(*subcommand, out)),
      disconnectCmd(std::make_unique<DkDisconnectCmd>(*subcommand, out)),
      infoCmd(std::make_unique<DkInfoCmd>(*subcommand, out)),
      listCmd(std::make_unique<DkListCmd>(*subcommand, out)),
      statusCmd(std::make_unique<DkStatusCmd>(*subcommand, out)),
      resetCmd(std::make_unique<DkResetCmd>(*subcommand, out)),
      sleepCmd(std::make_unique<DkSleepCmd>(*subcommand, out))
{
}

// Defaulted here, where all seven command types are complete, as the unique_ptr members require.
DkCmdsGroup::~DkCmdsGroup() = default;
