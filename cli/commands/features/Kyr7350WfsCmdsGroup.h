#pragma once

#include <memory>
#include <ostream>

#include "cli/shell/BaseCmdsGroup.h"

class Kyr7350WfsSynthPlayCommand;
class Kyr7350WfsSynthStopCommand;
class Kyr7350WfsPlaybackPlayCommand;
class Kyr7350WfsPlaybackStopCommand;

// wfs7350: start and stop the RAM waveform synthesizer and RAM playback of
// KYR7350 ICs.
class Kyr7350WfsCmdsGroup : public BaseCmdsGroup {
public:
    Kyr7350WfsCmdsGroup(CLI::App& parent, std::ostream& out);
    ~Kyr7350WfsCmdsGroup() override;

private:
    // In help order; destroyed in reverse.
    std::unique_ptr<Kyr7350WfsSynthPlayCommand> synthPlayCommand;
    std::unique_ptr<Kyr7350WfsSynthStopCommand> synthStopCommand;
    std::unique_ptr<Kyr7350WfsPlaybackPlayCommand> playbackPlayCommand;
    std::unique_ptr<Kyr7350WfsPlaybackStopCommand> playbackStopCommand;
};
