/*
 * Builds the wfs0482 group and registers its synth and play commands under it, with synth first in
 * help.
 */
#include "cli/commands/features/Kyr0482WfsCmdsGroup.h"

#include "cli/commands/features/Kyr0482WfsCmds.h"

Kyr0482WfsCmdsGroup::Kyr0482WfsCmdsGroup(CLI::App& parent, std::ostream& out)
    : BaseCmdsGroup(parent, "wfs0482", "Kyr0482 Waveform synthesizer", out, true),
      synthPlayCommand(std::make_unique<Kyr0482WfsSynthPlayCommand>(*subcommand, out)),
      playbackPlayCommand(std::make_unique<Kyr0482WfsPlaybackPlayCommand>(*subcommand, out))
{
}

// Defined where both command types are complete, so unique_ptr can delete them.
Kyr0482WfsCmdsGroup::~Kyr0482WfsCmdsGroup() = default;
