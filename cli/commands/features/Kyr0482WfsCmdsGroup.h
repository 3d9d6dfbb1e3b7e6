#pragma once

#include <memory>
#include <ostream>

#include "cli/shell/BaseCmdsGroup.h"

class Kyr0482WfsSynthPlayCommand;
class Kyr0482WfsPlaybackPlayCommand;

// wfs0482: the RAM waveform synthesizer and RAM playback of KYR0482 ICs.
class Kyr0482WfsCmdsGroup : public BaseCmdsGroup {
public:
    Kyr0482WfsCmdsGroup(CLI::App& parent, std::ostream& out);
    ~Kyr0482WfsCmdsGroup() override;

private:
    // In help order; destroyed in reverse.
    std::unique_ptr<Kyr0482WfsSynthPlayCommand> synthPlayCommand;
    std::unique_ptr<Kyr0482WfsPlaybackPlayCommand> playbackPlayCommand;
};
