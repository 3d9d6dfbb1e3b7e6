/*
 * Three commands for the kit's persistent configuration, each owned by the "config" group and
 * built on its subcommand. Reset sends its request through the connection handler's
 * runAndReconnect and reports whether the kit came back. Save and undo send a single request each
 * and print a confirmation.
 */
#include "cli/commands/kit/ConfigCmdsGroup.h"

#include <CLI/CLI.hpp>

#include "cli/shell/DkConnectionHandler.h"
#include "client/devkit/ConfigController.h"
#include "client/devkit/DevKit.h"

ResetConfigCliCmd::ResetConfigCliCmd(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "reset", "Erase config from the persistent memory", out, true)
{
}

void ResetConfigCliCmd::executeImpl(std::ostream& out)
{
    const auto kit = getDevKit();
    // Resetting the config restarts the kit, so the request runs inside runAndReconnect. Its
    // result only tells whether the link returned. Either way the command ends normally; only the
    // message changes.
    const bool reconnected =
        getDkConnectionHandler()->runAndReconnect([&kit] { kit->getConfigController()->dkResetConfig(); });
    out << (reconnected ? "The DevKit config was reset.\n"
                        : "The DevKit config was probably reset, but the DevKit is no longet connected.\n");
}

SaveConfigCliCmd::SaveConfigCliCmd(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "save", "Save the current dev kit config into persistent memory", out, true)
{
}

void SaveConfigCliCmd::executeImpl(std::ostream& out)
{
    getDevKit()->getConfigController()->dkSaveConfig();
    out << "Dev kit config saved in persistent memory.\n";
}

UndoConfigCliCmd::UndoConfigCliCmd(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "undo",
                         "Reload configuration from persistent memory. All changes made after the last  save will "
                         "be lost.",
                         out, true)
{
}

void UndoConfigCliCmd::executeImpl(std::ostream& out)
{
    // Changes made since the last save are dropped without asking for confirmation.
    getDevKit()->getConfigController()->dkUndoConfig();
    out << "Dev kit configuration was reloaded from memory\n";
}

// Each command is attached to the group's own subcommand, so it is reached as "config reset",
// "config save" or "config undo".
ConfigCmdsGroup::ConfigCmdsGroup(CLI::App& parent, std::ostream& out)
    : BaseCmdsGroup(parent, "config", "Group of config related commands", out, true),
      resetCmd(std::make_unique<ResetConfigCliCmd>(*subcommand, out)),
      saveCmd(std::make_unique<SaveConfigCliCmd>(*subcommand, out)),
      undoCmd(std::make_unique<UndoConfigCliCmd>(*subcommand, out))
{
}

// Defaulted here, where the command types are complete, as the unique_ptr members require.
ConfigCmdsGroup::~ConfigCmdsGroup() = default;
