/*
 * Builds the fifo group with its get-depth, set-depth and play commands under the group's
 * subcommand; the out-of-line destructor lets unique_ptr delete the forward-declared types.
 */
#include "cli/commands/features/FifoCmdsGroup.h"

#include "cli/commands/features/FifoCmds.h"

FifoCmdsGroup::FifoCmdsGroup(CLI::App& parent, std::ostream& out)
    : BaseCmdsGroup(parent, "fifo", "Fifo cmd group", out, true),
      fifoGetDepthCommand(std::make_unique<FifoGetDepthCommand>(*subcommand, out)),
      fifoSetDepthCommand(std::make_unique<FifoSetDepthCommand>(*subcommand, out)),
      fifoPlayCommand(std::make_unique<FifoPlayCommand>(*subcommand, out))
{
}

FifoCmdsGroup::~FifoCmdsGroup() = default;
