/*
 * Implements the slider commands. The SliderCmd base registers each command's name, alias and
 * optional slider id. Each subclass adds its own positionals, resets them after chaining to its
 * parent's reset, and in executeImpl makes one call on the controller that controller() fetches
 * from the current kit. Read commands print the controller's result followed by std::endl; the
 * others print nothing. SliderCoefficientsCmd holds the 1-to-4 coefficient list shared by the two
 * coefficient setters.
 */
#include "cli/commands/features/SliderCmds.h"

#include <CLI/CLI.hpp>

#include "client/controllers/SliderController.h"
#include "client/devkit/DevKit.h"

namespace {

// The positional name for the corrected flag, shared by getForce and getPosition.
constexpr const char* CORRECTED = "corrected,";

}  // namespace

SliderCmd::SliderCmd(CLI::App& parent, std::ostream& out, const std::string& name, const std::string& alias,
                     const std::string& description)
    : AbstractCliCommand(parent, name, description, out, true)
{
    subcommand->alias(alias);
    // Not required, so an omitted slider id stays 0 from the reset.
    subcommand->add_option("sliderId,", sliderId, "Slider id");
}

void SliderCmd::resetOptionsAndFlags()
{
    sliderId = 0;
}

// Looks the controller up through the kit on every call; each executeImpl calls it once.
SliderController& SliderCmd::controller()
{
    return *getDevKit()->getSliderController();
}

SliderEnableCmd::SliderEnableCmd(CLI::App& parent, std::ostream& out)
    : SliderCmd(parent, out, "enable", "e", "Enable slider")
{
}

void SliderEnableCmd::executeImpl(std::ostream&)
{
    controller().enableSlider(sliderId);
}

SliderDisableCmd::SliderDisableCmd(CLI::App& parent, std::ostream& out)
    : SliderCmd(parent, out, "disable", "d", "Disable slider")
{
}

void SliderDisableCmd::executeImpl(std::ostream&)
{
    controller().disableSlider(sliderId);
}

SliderGetSensorForceCmd::SliderGetSensorForceCmd(CLI::App& parent, std::ostream& out)
    : SliderCmd(parent, out, "getForce", "gf", "Get force for one of the sensor")
{
    subcommand->add_option("sensorId,", sensorId, "Sensor id");
    // A third positional after slider and sensor; omitted, it stays false.
    subcommand->add_option(CORRECTED, corrected, "Corrected/Uncorrected value");
}

void SliderGetSensorForceCmd::resetOptionsAndFlags()
{
    // Chains to the base first so sliderId is cleared too; every derived reset in this file does
    // the same.
    SliderCmd::resetOptionsAndFlags();
    sensorId = 0;
    corrected = false;
}

void SliderGetSensorForceCmd::executeImpl(std::ostream& out)
{
    // std::endl also flushes, so the number appears at once.
    out << controller().sliderGetSensorForce(sliderId, sensorId, corrected) << std::endl;
}

SliderGetForceMilliNewtonCmd::SliderGetForceMilliNewtonCmd(CLI::App& parent, std::ostream& out)
    : SliderCmd(parent, out, "getForceMilliNewton", "gfn", "Get force in milli newton on the slider")
{
}

void SliderGetForceMilliNewtonCmd::executeImpl(std::ostream& out)
{
    out << controller().sliderGetForceMilliNewton(sliderId) << std::endl;
}

SliderGetPositionCmd::SliderGetPositionCmd(CLI::App& parent, std::ostream& out)
    : SliderCmd(parent, out, "getPosition", "gp", "Get position of slider")
{
    subcommand->add_option(CORRECTED, corrected, "corrected/uncorrected value");
}

void SliderGetPositionCmd::resetOptionsAndFlags()
{
    SliderCmd::resetOptionsAndFlags();
    corrected = false;
}

void SliderGetPositionCmd::executeImpl(std::ostream& out)
{
    out << controller().sliderGetPosition(sliderId, corrected) << std::endl;
}

SliderDisableHapticCmd::SliderDisableHapticCmd(CLI::App& parent, std::ostream& out)
    : SliderCmd(parent, out, "disableHaptic", "dh", "Disable slider haptic")
{
}

void SliderDisableHapticCmd::executeImpl(std::ostream&)
{
    controller().disableSliderHaptic(sliderId);
}

SliderEnableHapticCmd::SliderEnableHapticCmd(CLI::App& parent, std::ostream& out)
    : SliderCmd(parent, out, "enableHaptic", "eh", "Enable slider haptic")
{
}

void SliderEnableHapticCmd::executeImpl(std::ostream&)
{
    controller().enableSliderHaptic(sliderId);
}

SliderCoefficientsCmd::SliderCoefficientsCmd(CLI::App& parent, std::ostream& out, const std::string& name,
                                             const std::string& alias, const std::string& description,
                                             const std::string& optionName, const std::string& optionDescription)
    : SliderCmd(parent, out, name, alias, description)
{
    // Required and taking 1 to 4 values; e.g. "setPositionCorrectionCoeff 1 5 7" gives slider 1
    // and coefficients {5, 7}.
    subcommand->add_option(optionName, coefficients, optionDescription)->required()->expected(1, 4);
}

void SliderCoefficientsCmd::resetOptionsAndFlags()
{
    SliderCmd::resetOptionsAndFlags();
    // Emptied along with the slider id so no coefficient is left from an earlier parse.
    coefficients.clear();
}

SliderSetPositionCorrectionCoeffCmd::SliderSetPositionCorrectionCoeffCmd(CLI::App& parent, std::ostream& out)
    : SliderCoefficientsCmd(parent, out, "setPositionCorrectionCoeff", "sPosCorrCoef",
                            "Set slider position correction coefficient", "PositionCorrCoef",
                            "Position correction coefficient")
{
}

void SliderSetPositionCorrectionCoeffCmd::executeImpl(std::ostream&)
{
    controller().setPositionCorrectionCoeff(sliderId, coefficients);
}

SliderSetForceFactorCoeffCmd::SliderSetForceFactorCoeffCmd(CLI::App& parent, std::ostream& out)
    : SliderCoefficientsCmd(parent, out, "setForceFactorCoeff", "sForceFactorCoef",
                            "Set slider force factor approximation with position coefficient", "forceFactorCoeff",
                            "Force factor coefficient")
{
}

void SliderSetForceFactorCoeffCmd::executeImpl(std::ostream&)
{
    controller().setForceFactorCoeff(sliderId, coefficients);
}

SliderSetAvgForceFactorCmd::SliderSetAvgForceFactorCmd(CLI::App& parent, std::ostream& out)
    : SliderCmd(parent, out, "setAvgForceFactor", "sAvgForceFactor", "Set slider average force factor [uN/count]")
{
    // Unlike the slider id, this positional is required.
    subcommand->add_option("forceFactor", forceFactor, "Set the average force factor [uN/count]")->required();
}

void SliderSetAvgForceFactorCmd::resetOptionsAndFlags()
{
    SliderCmd::resetOptionsAndFlags();
    forceFactor = 0;
}

void SliderSetAvgForceFactorCmd::executeImpl(std::ostream&)
{
    controller().setAverageForceFactor(sliderId, forceFactor);
}

SliderSetNumberOfStepsCmd::SliderSetNumberOfStepsCmd(CLI::App& parent, std::ostream& out)
    : SliderCmd(parent, out, "setNumberOfSteps", "sNbrOfSteps", "Set the number of steps for the slider")
{
    // Required, and stored in one byte.
    subcommand->add_option("nbrOfSteps", numberOfSteps, "Number of steps")->required();
}

void SliderSetNumberOfStepsCmd::resetOptionsAndFlags()
{
    SliderCmd::resetOptionsAndFlags();
    numberOfSteps = 0;
}

void SliderSetNumberOfStepsCmd::executeImpl(std::ostream&)
{
    controller().setNumberOfSteps(sliderId, numberOfSteps);
}
