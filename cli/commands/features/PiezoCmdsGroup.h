#pragma once

#include <memory>
#include <ostream>

#include "cli/shell/BaseCmdsGroup.h"

class PiezoSetRangeCmd;
class PiezoGetRangeCmd;

// piezo: the kit's voltage ranges of the waveforms played on each output.
class PiezoCmdsGroup : public BaseCmdsGroup {
public:
    PiezoCmdsGroup(CLI::App& parent, std::ostream& out);
    ~PiezoCmdsGroup() override;

private:
    // In help order; destroyed in reverse.
    std::unique_ptr<PiezoSetRangeCmd> setRange;
    std::unique_ptr<PiezoGetRangeCmd> getRange;
};
