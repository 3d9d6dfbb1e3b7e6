/*
 * Declares the slider commands. SliderCmd holds the slider id, the base reset and the controller
 * lookup. Each concrete command derives from it, or from SliderCoefficientsCmd when it sets a
 * coefficient list, and overrides executeImpl with its single controller call. Commands with extra
 * positionals also override resetOptionsAndFlags and chain to their parent's reset.
 */
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cli/shell/AbstractCliCommand.h"

// Forward-declared; only the .cpp needs the controller's definition.
class SliderController;

// A slider command: its first positional is the slider id (not required,
// 0 when absent), and it makes one call on the kit's slider controller.
// Reads print their number on a line of its own; the others print nothing.
class SliderCmd : public AbstractCliCommand {
protected:
    // Protected: only the concrete commands construct it, passing their name, alias and help text.
    SliderCmd(CLI::App& parent, std::ostream& out, const std::string& name, const std::string& alias,
              const std::string& description);

    void resetOptionsAndFlags() override;
    // Returns the controller of the current kit, fetched anew on each call.
    static SliderController& controller();

    // The first positional of every slider command; 0 when omitted.
    uint8_t sliderId = 0;
};

// enable (e) [slider]: enables the slider; prints nothing.
class SliderEnableCmd : public SliderCmd {
public:
    SliderEnableCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
};

// disable (d) [slider]: disables the slider; prints nothing.
class SliderDisableCmd : public SliderCmd {
public:
    SliderDisableCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
};

// getForce (gf) [slider] [sensor] [corrected]: one sensor's force.
class SliderGetSensorForceCmd : public SliderCmd {
public:
    SliderGetSensorForceCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    // The second positional; 0 when omitted.
    uint8_t sensorId = 0;
    bool corrected = false;
};

// getForceMilliNewton (gfn) [slider]: prints the slider's force in millinewtons.
class SliderGetForceMilliNewtonCmd : public SliderCmd {
public:
    SliderGetForceMilliNewtonCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
};

// getPosition (gp) [slider] [corrected].
class SliderGetPositionCmd : public SliderCmd {
public:
    SliderGetPositionCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    // The second positional; false when omitted.
    bool corrected = false;
};

// disableHaptic (dh) [slider].
class SliderDisableHapticCmd : public SliderCmd {
public:
    SliderDisableHapticCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
};

// enableHaptic (eh) [slider].
class SliderEnableHapticCmd : public SliderCmd {
public:
    SliderEnableHapticCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
};

// A slider command that sets 1 to 4 signed coefficients (required).
class SliderCoefficientsCmd : public SliderCmd {
protected:
    SliderCoefficientsCmd(CLI::App& parent, std::ostream& out, const std::string& name, const std::string& alias,
                          const std::string& description, const std::string& optionName,
                          const std::string& optionDescription);

    void resetOptionsAndFlags() override;

    // Filled in order from the positional; its name and help come from the derived command.
    std::vector<int> coefficients;
};

// setPositionCorrectionCoeff (sPosCorrCoef) [slider] <coefficients>.
class SliderSetPositionCorrectionCoeffCmd : public SliderCoefficientsCmd {
public:
    SliderSetPositionCorrectionCoeffCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
};

// setForceFactorCoeff (sForceFactorCoef) [slider] <coefficients>.
class SliderSetForceFactorCoeffCmd : public SliderCoefficientsCmd {
public:
    SliderSetForceFactorCoeffCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
};

// setAvgForceFactor <slider> <factor>: in micronewtons per count.
class SliderSetAvgForceFactorCmd : public SliderCmd {
public:
    SliderSetAvgForceFactorCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    // A 16-bit unsigned value, so factors range from 0 to 65535.
    uint16_t forceFactor = 0;
};

class SliderSetNumberOfStepsCmd : public SliderCmd {
public:
    SliderSetNumberOfStepsCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    // setNumberOfSteps (sNbrOfSteps): one byte, 0 to 255.
    uint8_t numberOfSteps = 0;
};
