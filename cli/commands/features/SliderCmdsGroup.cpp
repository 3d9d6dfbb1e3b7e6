/*
 * Builds the slider group and creates its eleven commands on the group's subcommand, all writing
 * to `out`. The initialisers run in the member order the header declares, which also sets their
 * order in help.
 */
#include "cli/commands/features/SliderCmdsGroup.h"

#include "cli/commands/features/SliderCmds.h"

SliderCmdsGroup::SliderCmdsGroup(CLI::App& parent, std::ostream& out)
    : BaseCmdsGroup(parent, "slider", "Show and change slider(s) configuration", out, true),
      sliderEnableCmd(std::make_unique<SliderEnableCmd>(*subcommand, out)),
      sliderDisableCmd(std::make_unique<SliderDisableCmd>(*subcommand, out)),
      sliderGetSensorForceCmd(std::make_unique<SliderGetSensorForceCmd>(*subcommand, out)),
      sliderGetForceMilliNewtonCmd(std::make_unique<SliderGetForceMilliNewtonCmd>(*subcommand, out)),
      sliderGetPositionCmd(std::make_unique<SliderGetPositionCmd>(*subcommand, out)),
      sliderDisableHapticCmd(std::make_unique<SliderDisableHapticCmd>(*subcommand, out)),
      sliderEnableHapticCmd(std::make_unique<SliderEnableHapticCmd>(*subcommand, out)),
      sliderSetPositionCorrectionCoeffCmd(std::make_unique<SliderSetPositionCorrectionCoeffCmd>(*subcommand, out)),
      sliderSetForceFactorCoeffCmd(std::make_unique<SliderSetForceFactorCoeffCmd>(*subcommand, out)),
      sliderSetAvgForceFactorCmd(std::make_unique<SliderSetAvgForceFactorCmd>(*subcommand, out)),
      sliderSetNumberOfStepsCmd(std::make_unique<SliderSetNumberOfStepsCmd>(*subcommand, out))
{
}

// Defaulted here, where the command types are complete, so the unique_ptr members can delete them.
SliderCmdsGroup::~SliderCmdsGroup() = default;
