/*
 * Implements the mode commands. The two read-only commands share ModeReadCmd, which fetches the
 * kit's information once per run and hands it to the subclass's text or JSON printer. The change
 * command maps the typed mode name to the kit's mode value, asks the controller to switch, waits
 * for the kit to reconnect and reads the mode back. All three require a connected kit, so
 * AbstractCliCommand::execute checks the connection before executeImpl reaches the controller. The
 * group object builds the three commands under its own subcommand.
 */
#include "cli/commands/kit/ModeCmdsGroup.h"

#include <CLI/CLI.hpp>

#include <sstream>

#include "cli/shell/CommandErrors.h"
#include "cli/shell/DkConnectionHandler.h"
#include "cli/shell/JsonPrinter.h"
#include "client/devkit/DevKit.h"
#include "client/devkit/DevKitController.h"
#include "client/link/StrUtils.h"

namespace {

// Goes through the shared handler's current kit on each call rather than keeping a kit, so after a
// reconnection it reaches whatever kit the handler now holds.
std::shared_ptr<const DevKitInfo> requestDevKitInfo()
{
    return AbstractCliCommand::getDevKit()->getDevKitController()->getDevKitInfo();
}

}  // namespace

ModeReadCmd::ModeReadCmd(CLI::App& parent, const std::string& name, const std::string& alias,
                         const std::string& description, std::ostream& out)
    : AbstractCliCommand(parent, name, description, out, true)
{
    subcommand->alias(alias);
    addJsonOutputFlag(jsonOutput.json);
    addJsonOutputFlagPretty(jsonOutput.jsonPretty);
}

void ModeReadCmd::resetOptionsAndFlags()
{
    jsonOutput.reset();
}

void ModeReadCmd::executeImpl(std::ostream& out)
{
    const auto info = requestDevKitInfo();
    // Either flag selects JSON, while the pretty flag alone decides the layout, so with both flags
    // given the output is pretty.
    if (jsonOutput.requested()) {
        printJson(out, jsonOutput.jsonPretty, *info);
    } else {
        printText(out, *info);
    }
}

ModeListCmd::ModeListCmd(CLI::App& parent, std::ostream& out)
    : ModeReadCmd(parent, "list", "ls", "List the supported DevKit modes", out)
{
}

void ModeListCmd::printText(std::ostream& out, const DevKitInfo& info)
{
    const ApplicationMode current = info.getApplicationMode();
    // Composed first and written in one piece, like a table.
    std::ostringstream text;
    text << "Supported modes: (-> current)\n";
    // The current mode gets " -> " and every other one "  * "; both markers are four characters
    // wide, so the names line up.
    for (const ApplicationMode mode : info.getModeSupported()) {
        text << (mode == current ? " -> " : "  * ") << mode << " mode\n";
    }
    out << text.str();
}

void ModeListCmd::printJson(std::ostream& out, bool pretty, const DevKitInfo& info)
{
    jpr::json_printer printer(out, pretty, AbstractCliCommand::JSON_INDENT);
    printer.print("current", varnel::str::toString(info.getApplicationMode()));
    printer.print("supported", jpr::json_printer::container_type::array);
    for (const ApplicationMode mode : info.getModeSupported()) {
        printer.print(varnel::str::toString(mode));
    }
}

ModeShowCmd::ModeShowCmd(CLI::App& parent, std::ostream& out)
    : ModeReadCmd(parent, "show", "sh", "Print the current DevKit mode", out)
{
}

void ModeShowCmd::printText(std::ostream& out, const DevKitInfo& info)
{
    out << "Current mode: [" << info.getApplicationMode() << "]" << std::endl;
}

void ModeShowCmd::printJson(std::ostream& out, bool pretty, const DevKitInfo& info)
{
    jpr::json_printer printer(out, pretty, AbstractCliCommand::JSON_INDENT);
    printer.print("mode", varnel::str::toString(info.getApplicationMode()));
}

ModeChangeCmd::ModeChangeCmd(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "change", "Switch to chosen DevKit mode", out, true),
      modeNames{{"Haptic", ApplicationModeEnumClass::Haptic},
                {"Audio", ApplicationModeEnumClass::Audio},
                {"Storage", ApplicationModeEnumClass::Storage},
                {"Other", ApplicationModeEnumClass::Other}},
      modeValues{{ApplicationModeEnumClass::Haptic, ApplicationMode_Haptic},
                 {ApplicationModeEnumClass::Audio, ApplicationMode_Audio},
                 {ApplicationModeEnumClass::Storage, ApplicationMode_Storage},
                 {ApplicationModeEnumClass::Other, ApplicationMode_Other}}
{
    subcommand->alias("ch");
    // CheckedTransformer matches the typed name in any case and refuses words outside the mapping,
    // so a bad MODE rejects the line before execution and modeValues.at() below finds its key.
    // required() makes every line set mode, which is why resetOptionsAndFlags has nothing to
    // clear.
    subcommand->add_option("MODE", mode, "")
        ->required()
        ->type_name("ENUM")
        ->transform(CLI::CheckedTransformer(modeNames, CLI::ignore_case));
}

void ModeChangeCmd::executeImpl(std::ostream& out)
{
    const ApplicationMode target = modeValues.at(mode);
    auto kit = getDevKit();
    // A refused request leaves no expected disconnection behind: it would
    // hide the report of a later, real link loss.
    const bool reconnected = getDkConnectionHandler()->runAndReconnect(
        [&kit, target] { kit->getDevKitController()->changeMode(target); }, DkConnectionHandler::RECONNECT_TIMEOUT);
    // A false result means the handler did not get the kit back. The change may still have taken
    // effect, so the command reports this case as text instead of throwing.
    if (!reconnected) {
        out << "Mode probably probably changed to [" << target << "], but the DevKit is no longer connected.\n";
        return;
    }
    const ApplicationMode current = requestDevKitInfo()->getApplicationMode();
    // The kit came back, but in another mode; the exception's text names both the requested mode
    // and the one read back.
    if (current != target) {
        throw varnel::dk::ModeChangeFailed(target, current);
    }
    out << "Mode changed to [";
    out << requestDevKitInfo()->getApplicationMode() << "]\n";
}

// The commands are built after BaseCmdsGroup has made the "mode" subcommand, because each
// registers under *subcommand. The member order in the header makes these initializers run in this
// order.
ModeCmdsGroup::ModeCmdsGroup(CLI::App& parent, std::ostream& out)
    : BaseCmdsGroup(parent, "mode", "Show and change DevKit mode", out, true),
      listCmd(std::make_unique<ModeListCmd>(*subcommand, out)),
      showCmd(std::make_unique<ModeShowCmd>(*subcommand, out)),
      changeCmd(std::make_unique<ModeChangeCmd>(*subcommand, out))
{
}

ModeCmdsGroup::~ModeCmdsGroup() = default;
