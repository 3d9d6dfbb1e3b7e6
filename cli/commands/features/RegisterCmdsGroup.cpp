/*
 * Builds the register command group under the parent app and creates its read, write and poll
 * commands on the group's own subcommand, in that order, each writing to `out`.
 */
#include "cli/commands/features/RegisterCmdsGroup.h"

#include "cli/commands/features/RegisterGetCmd.h"
#include "cli/commands/features/RegisterSetCmds.h"

RegisterCmdsGroup::RegisterCmdsGroup(CLI::App& parent, std::ostream& out)
    : BaseCmdsGroup(parent, "register", "Read and write IC registers", out, true),
      registerGetCmd(std::make_unique<RegisterGetCmd>(*subcommand, out)),
      registerSetCmd(std::make_unique<RegisterSetCmd>(*subcommand, out)),
      registerSetPollingCmd(std::make_unique<RegisterSetPollingCmd>(*subcommand, out))
{
}

// Defaulted here, where the three command types are complete, so the unique_ptr members can delete
// them; the header only forward-declares them.
RegisterCmdsGroup::~RegisterCmdsGroup() = default;
