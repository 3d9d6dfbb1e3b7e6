/*
 * Builds the wfs7350 group and registers its four commands under it, in help order: synth-play,
 * synth-stop, playback-play, playback-stop.
 */
#include "cli/commands/features/Kyr7350WfsCmdsGroup.h"

#include "cli/commands/features/Kyr7350WfsCmds.h"

Kyr7350WfsCmdsGroup::Kyr7350WfsCmdsGroup(CLI::App& parent, std::ostream& out)
    : BaseCmdsGroup(parent, "wfs7350", "Kyr7350 Waveform synthesizer", out, true),
      synthPlayCommand(std::make_unique<Kyr7350WfsSynthPlayCommand>(*subcommand, out)),
      synthStopCommand(std::make_unique<Kyr7350WfsSynthStopCommand>(*subcommand, out)),
      playbackPlayCommand(std::make_unique<Kyr7350WfsPlaybackPlayCommand>(*subcommand, out)),
      playbackStopCommand(std::make_unique<Kyr7350WfsPlaybackStopCommand>(*subcommand, out))
{
}

// Defined here, where the four command types are complete, so unique_ptr can delete them.
Kyr7350WfsCmdsGroup::~Kyr7350WfsCmdsGroup() = default;
