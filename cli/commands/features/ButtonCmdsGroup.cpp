/*
 * Builds the button group and its three commands, each registered under the group's subcommand;
 * the destructor is defined here, where the command types are complete, as unique_ptr needs.
 */
#include "cli/commands/features/ButtonCmdsGroup.h"

#include "cli/commands/features/ButtonCmds.h"

ButtonCmdsGroup::ButtonCmdsGroup(CLI::App& parent, std::ostream& out)
    : BaseCmdsGroup(parent, "button", "Show and change button(s) configuration", out, true),
      buttonEnableCmd(std::make_unique<ButtonEnableCmd>(*subcommand, out)),
      buttonDisableCmd(std::make_unique<ButtonDisableCmd>(*subcommand, out)),
      buttonListCmd(std::make_unique<ButtonListCmd>(*subcommand, out))
{
}

ButtonCmdsGroup::~ButtonCmdsGroup() = default;
