#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "cli/shell/AbstractCliCommand.h"
#include "client/ic/KyrTypes.h"

// The wfs7350 commands start and stop the RAM waveform synthesizer and RAM
// playback of the listed slots. Every bit of the controller's words is an
// option of its own; boolean options take a value word. None prints anything
// of its own.

// wfs7350 synth-play: plays a range of the waveforms stored in the IC's RAM.
class Kyr7350WfsSynthPlayCommand : public AbstractCliCommand {
public:
    Kyr7350WfsSynthPlayCommand(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    std::vector<uint8_t> slotIds{0};
    uint8_t startWave = 0;
    uint8_t endWave = 0;
    bool relativeOffset = false;
    bool continuous = false;
};

// wfs7350 synth-stop: stops the synthesizer, at once or at the end of the
// current waveform or slice. The waveform range is sent in any order.
class Kyr7350WfsSynthStopCommand : public AbstractCliCommand {
public:
    Kyr7350WfsSynthStopCommand(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    std::vector<uint8_t> slotIds{0};
    uint8_t startWave = 0;
    uint8_t endWave = 0;
    bool nextWave = false;
    bool nextSlice = false;
    bool relativeOffset = false;
};

// wfs7350 playback-play: plays an IC RAM address range at a sampling rate,
// once or continuously from a repeat address.
class Kyr7350WfsPlaybackPlayCommand : public AbstractCliCommand {
public:
    Kyr7350WfsPlaybackPlayCommand(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    std::vector<uint8_t> slotIds{0};
    uint16_t startAddress = 0;
    uint16_t endAddress = 0;
    Kyr::KyrSamplingRateKsps samplingRate = Kyr::KyrSamplingRateKsps::KSPS_8;
    uint16_t repeatStartAddress = 0;
    bool continuous = false;
};

// wfs7350 playback-stop: stops RAM playback.
class Kyr7350WfsPlaybackStopCommand : public AbstractCliCommand {
public:
    Kyr7350WfsPlaybackStopCommand(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    std::vector<uint8_t> slotIds{0};
    uint16_t endAddress = 0;
};
