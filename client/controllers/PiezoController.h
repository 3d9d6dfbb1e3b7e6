#pragma once

#include <cstdint>
#include <map>

#include "client/link/DkCommand.h"

// The voltage range of the waveforms played on one driver output.
struct PiezoParams {
    uint8_t opaque = 0;  // reported by the kit with each entry; sent back as it is, never interpreted
    int32_t minMv = 0;
    int32_t maxMv = 0;

    bool operator==(const PiezoParams&) const = default;
};

// The kit's table of piezo ranges, one entry per output (an IC slot and one
// of its channels). The key of an output is the slot in its high byte and
// the channel in its low byte, so the table runs by slot, then channel.
class DkPiezoConfig {
public:
    using Table = std::map<uint16_t, PiezoParams>;

    const Table& getAllPiezoConfigs() const { return configs; }

    static uint16_t keyOf(uint8_t slot, uint8_t channel) { return static_cast<uint16_t>((slot << 8) | channel); }
    static uint8_t getSlotID(uint16_t key) { return static_cast<uint8_t>(key >> 8); }
    static uint8_t getChannelID(uint16_t key) { return static_cast<uint8_t>(key & 0xFF); }

    // Inserts the entry, or replaces the whole entry already there. Always true.
    bool setPiezoConfig(uint8_t slot, uint8_t channel, const PiezoParams& params);
    // The entry of the output; an output not in the table gets an all-zero
    // entry first, which stays in the table.
    PiezoParams getPiezoConfig(uint8_t slot, uint8_t channel);

    bool operator==(const DkPiezoConfig&) const = default;

private:
    Table configs;
};

// Reads the kit's whole table: a 16-bit count, then per entry the slot, the
// channel, the opaque byte and the minimum and maximum (32-bit, signed). An
// entry for an output already read replaces it.
class PiezoGetRangeCommand : public DkCommand {
public:
    explicit PiezoGetRangeCommand(DkStack& stack) : DkCommand(stack, CommandId_GetPiezoConfig) {}

    const DkPiezoConfig& getConfig() const { return config; }

protected:
    bool decodeResponse(DataReader& reader) override;

private:
    DkPiezoConfig config;
};

// Replaces the kit's whole table with this one, sent in the layout the read
// answers with, entries in key order. The kit answers one byte that carries
// nothing.
class PiezoSetRangeCommand : public DkCommand {
public:
    explicit PiezoSetRangeCommand(DkStack& stack) : DkCommand(stack, CommandId_SetPiezoConfig) {}

    void setConfig(const DkPiezoConfig& table) { config = table; }

protected:
    bool encodeRequest(DataBuffer& buffer) override;
    bool decodeResponse(DataReader& reader) override;

private:
    DkPiezoConfig config;
};

// The kit's piezo ranges. The kit only reads and writes its table whole:
// changing one range is a read, a change and a write. Failures throw
// RequestError; nothing is checked here (a minimum above its maximum, an
// output the kit lacks go as given).
class PiezoController {
public:
    explicit PiezoController(DkStack& stack);

    DkPiezoConfig piezoGetRange();
    void piezoSetRange(const DkPiezoConfig& config);

private:
    DkStack& stack;
};
