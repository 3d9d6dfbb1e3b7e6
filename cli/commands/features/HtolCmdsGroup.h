#pragma once

#include <memory>
#include <ostream>

#include "cli/shell/BaseCmdsGroup.h"

class HtolInitDriver;
class HtolGetResult;
class HtolTemperature;
class HtolSetState;
class HtolIcReset;

// htol: the commands of a kit running HTOL test-bench firmware.
class HtolCmdsGroup : public BaseCmdsGroup {
public:
    HtolCmdsGroup(CLI::App& parent, std::ostream& out);
    ~HtolCmdsGroup() override;

private:
    // In help order; destroyed in reverse.
    std::unique_ptr<HtolInitDriver> initDriver;
    std::unique_ptr<HtolGetResult> getResult;
    std::unique_ptr<HtolTemperature> temperature;
    std::unique_ptr<HtolSetState> setState;
    std::unique_ptr<HtolIcReset> icReset;
};
