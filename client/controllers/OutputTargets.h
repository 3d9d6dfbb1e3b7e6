#pragma once

#include <cstdint>
#include <vector>

#include "client/link/DataBuffer.h"

// The output commands (OutputPlay, OutputStop) of the FIFO, RAM-playback and
// synthesizer engines all begin alike: the slots addressed, then the kind of
// output, then that engine's own data. These write that common beginning.

enum class OutputType : uint8_t {
    RamPlayback = 0,
    Synthesizer = 1,
    FifoPlayback = 2,
};

// Throws std::runtime_error "SlotId and ChannelMask must have the same size"
// when the lists differ in length. Start requests call it before anything is
// sent.
void checkSlotsHaveMasks(const std::vector<uint8_t>& slotIds, const std::vector<uint8_t>& channelMasks);

// Start request: a 16-bit slot count, each slot id followed by its channel
// mask (sent unchanged; bit i plays channel i), then the output type. False,
// writing nothing, when the lists differ in length or hold more than 65535
// slots.
bool addOutputStartTargets(DataBuffer& buffer, const std::vector<uint8_t>& slotIds,
                           const std::vector<uint8_t>& channelMasks, OutputType type);

// Stop request: a 16-bit slot count, the slot ids, then the output type.
// False, writing nothing, for more than 65535 slots.
bool addOutputStopTargets(DataBuffer& buffer, const std::vector<uint8_t>& slotIds, OutputType type);
