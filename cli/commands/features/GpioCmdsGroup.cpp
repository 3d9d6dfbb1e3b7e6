/*
 * Builds the gpio group with its status command; the destructor is defined here, where that
 * command's type is complete.
 */
#include "cli/commands/features/GpioCmdsGroup.h"

#include "cli/commands/features/GpioGetStatusCmd.h"

GpioCmdsGroup::GpioCmdsGroup(CLI::App& parent, std::ostream& out)
    : BaseCmdsGroup(parent, "gpio", "Show and change GPIO configuration", out, true),
      gpioGetStatusCmd(std::make_unique<GpioGetStatusCmd>(*subcommand, out))
{
}

GpioCmdsGroup::~GpioCmdsGroup() = default;
