#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "cli/shell/AbstractCliCommand.h"

// wfs0482 synth: starts the RAM waveform synthesizer of the listed slots on a
// range of the waveforms stored in the IC's RAM, one channel mask per slot.
// Prints nothing of its own.
class Kyr0482WfsSynthPlayCommand : public AbstractCliCommand {
public:
    Kyr0482WfsSynthPlayCommand(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    std::vector<uint8_t> slotIds{0};
    std::vector<uint8_t> channelMasks{0x0F};
    uint8_t startWave = 0;
    uint8_t endWave = 0;
};

// wfs0482 play: starts RAM playback of an address range of the listed slots
// at a sampling rate; every slot gets the mask of all four channels, so one
// slot only can be given. Prints nothing of its own.
class Kyr0482WfsPlaybackPlayCommand : public AbstractCliCommand {
public:
    Kyr0482WfsPlaybackPlayCommand(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    std::vector<uint8_t> slotIds{0};
    std::vector<uint8_t> channelMasks{0x0F};
    uint16_t startAddress = 0;
    uint16_t endAddress = 0;
    uint8_t samplingRate = 8;
};
