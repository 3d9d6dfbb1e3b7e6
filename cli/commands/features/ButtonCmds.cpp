/*
 * Defines the button commands: enable and disable send one button id to the kit's button
 * controller, and list reads all buttons once and prints them as JSON or as a table. Each command
 * clears its own values in resetOptionsAndFlags, so a value from an earlier line does not carry
 * into the next.
 */
#include "cli/commands/features/ButtonCmds.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <vector>

#include "cli/commands/features/FeatureOutput.h"
#include "cli/shell/JsonPrinter.h"
#include "cli/shell/TableFormatter.h"
#include "client/controllers/ButtonController.h"
#include "client/devkit/DevKit.h"
#include "client/link/StrUtils.h"

namespace {

using Buttons = std::vector<ButtonController::HapticButton>;

ButtonController& buttonController()
{
    // Fetched anew on each call rather than kept, so each command uses whatever kit the shell
    // holds when it runs.
    return *AbstractCliCommand::getDevKit()->getButtonController();
}

void printButtonsJson(std::ostream& out, const Buttons& buttons, bool pretty)
{
    using Container = jpr::json_printer::container_type;
    jpr::json_printer printer(out, pretty, AbstractCliCommand::JSON_INDENT);
    printer.print("buttons_array", Container::array);
    for (const ButtonController::HapticButton& button : buttons) {
        printer.print(Container::object);
        // Each button becomes one object in the array; finalize closes that object, so the next
        // button is a sibling rather than nested inside it.
        printer.print("id", button.id);
        printer.print("name", button.name);
        printer.print("is_enable", button.enabled);
        printer.print("slot_Id", button.slotId);
        printer.print("channel_mask", button.channelMask);
        printer.finalize();
    }
    // The printer closes the rest.
}

void printButtonsTable(std::ostream& out, const Buttons& buttons)
{
    // Five centred columns, the name column twice as wide as the others.
    tableformatter::TableFormatter table(centredColumns({15, 30, 15, 15, 15}));
    for (const ButtonController::HapticButton& button : buttons) {
        // The channel mask is written as at least two uppercase hex digits, so 5 prints as 0x05
        // and 31 as 0x1F.
        table.addRow({std::to_string(button.id), varnel::str::escapeControls(button.name),
                      button.enabled ? "Enable" : "Disable", std::to_string(button.slotId),
                      fmt::format("0x{:02X}", button.channelMask)});
    }
    table.append(out, "Buttons", {"ID", " Name", "Is Enable", "Slot ID", "Channel Mask"});
}

}  // namespace

ButtonIdCmd::ButtonIdCmd(CLI::App& parent, std::ostream& out, const std::string& name, const std::string& alias,
                         const std::string& description)
    : AbstractCliCommand(parent, name, description, out, true)
{
    subcommand->alias(alias);
    // The trailing comma makes slotID a positional name; because it is required, the parser
    // refuses a line without it before executeImpl runs.
    subcommand->add_option("slotID,", slotId, "The IC slot ID")->required();
}

void ButtonIdCmd::resetOptionsAndFlags()
{
    slotId = 0;
}

ButtonEnableCmd::ButtonEnableCmd(CLI::App& parent, std::ostream& out)
    : ButtonIdCmd(parent, out, "enable", "e", "Enable haptic button")
{
}

void ButtonEnableCmd::executeImpl(std::ostream&)
{
    buttonController().buttonEnable(slotId, true);
}

ButtonDisableCmd::ButtonDisableCmd(CLI::App& parent, std::ostream& out)
    : ButtonIdCmd(parent, out, "disable", "d", "Disable haptic button")
{
}

void ButtonDisableCmd::executeImpl(std::ostream&)
{
    buttonController().buttonDisable(slotId);
}

ButtonListCmd::ButtonListCmd(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "list", "List haptic button(s)", out, true)
{
    subcommand->alias("l");
    addJsonOutputFlag(jsonOutput.json);
    addJsonOutputFlagPretty(jsonOutput.jsonPretty);
}

void ButtonListCmd::resetOptionsAndFlags()
{
    jsonOutput.reset();
}

void ButtonListCmd::executeImpl(std::ostream& out)
{
    // Read whole before anything is printed: a failed read prints nothing.
    const Buttons buttons = buttonController().buttonList();
    if (jsonOutput.requested()) {
        printButtonsJson(out, buttons, jsonOutput.jsonPretty);
    } else {
        printButtonsTable(out, buttons);
    }
}
