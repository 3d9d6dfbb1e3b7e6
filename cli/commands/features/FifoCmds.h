#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cli/shell/AbstractCliCommand.h"

// fifo get-depth (get): prints the FIFO depth of a slot.
class FifoGetDepthCommand : public AbstractCliCommand {
public:
    FifoGetDepthCommand(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    uint8_t slotId = 0;
    uint16_t depth = 0;  // the last depth read
};

// fifo set-depth (set): sets the FIFO depth of a slot; prints nothing.
class FifoSetDepthCommand : public AbstractCliCommand {
public:
    FifoSetDepthCommand(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    uint8_t slotId = 0;
    uint16_t depth = 0;
};

// fifo play: reads a WAV or AIFF file, writes its samples as 16-bit PCM into
// the kit's RAM buffer and plays them through the FIFO on every listed slot,
// each on every listed channel. Everything that can be checked here (the
// file, the channels, the size against the kit's RAM buffer) is checked
// before anything is written. Prints nothing.
class FifoPlayCommand : public AbstractCliCommand {
public:
    FifoPlayCommand(CLI::App& parent, std::ostream& out);

    // The highest channel of a slot.
    static constexpr uint8_t MAX_CHANNEL = 3;

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    // Bit c set for each channel c; throws CLI::Error (code 127) for a
    // channel above MAX_CHANNEL.
    uint8_t channelMask() const;

    std::vector<uint8_t> slotIds{0};
    std::string waveFile;
    std::vector<uint8_t> channels{0};
};
