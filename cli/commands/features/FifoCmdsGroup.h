#pragma once

#include <memory>
#include <ostream>

#include "cli/shell/BaseCmdsGroup.h"

class FifoGetDepthCommand;
class FifoSetDepthCommand;
class FifoPlayCommand;

// fifo: the FIFO depth of a slot, and playing a waveform file through the
// kit's RAM buffer and FIFO.
class FifoCmdsGroup : public BaseCmdsGroup {
public:
    FifoCmdsGroup(CLI::App& parent, std::ostream& out);
    ~FifoCmdsGroup() override;

private:
    // In help order; destroyed in reverse.
    std::unique_ptr<FifoGetDepthCommand> fifoGetDepthCommand;
    std::unique_ptr<FifoSetDepthCommand> fifoSetDepthCommand;
    std::unique_ptr<FifoPlayCommand> fifoPlayCommand;
};
