/*
 * Builds the piezo group with setRange, then getRange.
 */
#include "cli/commands/features/PiezoCmdsGroup.h"

#include "cli/commands/features/PiezoCmds.h"

PiezoCmdsGroup::PiezoCmdsGroup(CLI::App& parent, std::ostream& out)
    : BaseCmdsGroup(parent, "piezo", "Change the piezo ranges", out, true),
      setRange(std::make_unique<PiezoSetRangeCmd>(*subcommand, out)),
      getRange(std::make_unique<PiezoGetRangeCmd>(*subcommand, out))
{
}

// Defined here, where both types are complete.
PiezoCmdsGroup::~PiezoCmdsGroup() = default;
