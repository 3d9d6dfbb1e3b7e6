#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "cli/commands/features/FeatureOutput.h"
#include "client/controllers/HtolController.h"

// htol init [ic-list...]: initialises the drivers of the listed ICs, or of
// all of them, and shows how each came up.
class HtolInitDriver : public JsonOrTextCmd {
public:
    HtolInitDriver(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    std::vector<uint8_t> icList;
};

// htol getResult -i N: the last test result of one IC with its feedback samples.
class HtolGetResult : public JsonOrTextCmd {
public:
    HtolGetResult(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    uint8_t icIndex = 0;
};

// htol get-temp: the bench's temperature.
class HtolTemperature : public JsonOrTextCmd {
public:
    HtolTemperature(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;
};

// htol setState: puts the ICs into states with one waveform and timing.
//
// The timeout is the one option that keeps its value from one line to the
// next: it is the bench's watchdog between two setState commands, set once
// for a test run rather than on every line. Only a line that runs sets it: a
// line the parser refuses leaves the value before it.
class HtolSetState : public JsonOrTextCmd {
public:
    HtolSetState(CLI::App& parent, std::ostream& out);

    // The frequency in hertz as the kit takes it, in millihertz rounded
    // half away from zero; nothing when that is not a 32-bit unsigned value
    // (negative, above 4294967.295 Hz, not a number or infinite).
    static std::optional<uint32_t> toMilliHertz(double hertz);

    static constexpr uint16_t DEFAULT_SAMPLES = 500;
    static constexpr uint32_t DEFAULT_TIMEOUT_MS = 10000;

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    std::vector<HtolController::IcState> states;
    int vAmp = 0;
    double frequency = 0;
    uint16_t samples = DEFAULT_SAMPLES;
    uint32_t senseTime = 0;
    uint32_t playTime = 0;
    uint32_t idleTime = 0;
    uint32_t timeout = DEFAULT_TIMEOUT_MS;      // as parsed from this line
    uint32_t keptTimeout = DEFAULT_TIMEOUT_MS;  // as last sent
};

// htol icReset -i N: resets one IC and tells whether it came up again.
class HtolIcReset : public JsonOrTextCmd {
public:
    HtolIcReset(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    uint16_t icNumber = 0;
};
