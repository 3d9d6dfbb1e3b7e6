#pragma once

#include <memory>
#include <ostream>

#include "cli/shell/BaseCmdsGroup.h"

class SliderEnableCmd;
class SliderDisableCmd;
class SliderGetSensorForceCmd;
class SliderGetForceMilliNewtonCmd;
class SliderGetPositionCmd;
class SliderDisableHapticCmd;
class SliderEnableHapticCmd;
class SliderSetPositionCorrectionCoeffCmd;
class SliderSetForceFactorCoeffCmd;
class SliderSetAvgForceFactorCmd;
class SliderSetNumberOfStepsCmd;

// slider: enable the kit's sliders and their haptics, read their forces and
// positions, set their coefficients, force factor and steps. The first
// command run against a kit also starts the decoding of its slider events.
class SliderCmdsGroup : public BaseCmdsGroup {
public:
    SliderCmdsGroup(CLI::App& parent, std::ostream& out);
    ~SliderCmdsGroup() override;

private:
    // In help order; destroyed in reverse.
    std::unique_ptr<SliderEnableCmd> sliderEnableCmd;
    std::unique_ptr<SliderDisableCmd> sliderDisableCmd;
    std::unique_ptr<SliderGetSensorForceCmd> sliderGetSensorForceCmd;
    std::unique_ptr<SliderGetForceMilliNewtonCmd> sliderGetForceMilliNewtonCmd;
    std::unique_ptr<SliderGetPositionCmd> sliderGetPositionCmd;
    std::unique_ptr<SliderDisableHapticCmd> sliderDisableHapticCmd;
    std::unique_ptr<SliderEnableHapticCmd> sliderEnableHapticCmd;
    std::unique_ptr<SliderSetPositionCorrectionCoeffCmd> sliderSetPositionCorrectionCoeffCmd;
    std::unique_ptr<SliderSetForceFactorCoeffCmd> sliderSetForceFactorCoeffCmd;
    std::unique_ptr<SliderSetAvgForceFactorCmd> sliderSetAvgForceFactorCmd;
    std::unique_ptr<SliderSetNumberOfStepsCmd> sliderSetNumberOfStepsCmd;
};
