/*
 * Builds the ram group with write, then read.
 */
#include "cli/commands/features/RamCmdsGroup.h"

#include "cli/commands/features/RamCmds.h"

RamCmdsGroup::RamCmdsGroup(CLI::App& parent, std::ostream& out)
    : BaseCmdsGroup(parent, "ram", "Write in RAM", out, true),
      ramWriteCommand(std::make_unique<RamWriteCommand>(*subcommand, out)),
      ramReadCommand(std::make_unique<RamReadCommand>(*subcommand, out))
{
}

// Defined here, where both command types are complete.
RamCmdsGroup::~RamCmdsGroup() = default;
