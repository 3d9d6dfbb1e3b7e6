#pragma once

#include <cstdint>
#include <map>

#include "client/link/DkStack.h"

// Reads the RAM of the IC in one slot of a kit: a run of 16-bit words, each
// call one device command. Addresses count words, lengths count bytes.
class RamReadController {
public:
    // Sends nothing.
    explicit RamReadController(DkStack& stack);

    // length / 2 words from `address` on (an odd last byte belongs to no
    // word), keyed by word address; addresses past 0xFFFF wrap to 0. Sent as
    // given: the kit decides what it accepts. Throws RequestError, with
    // DECODING_EXCEPTION when the answer does not hold exactly those words.
    std::map<uint16_t, uint16_t> ramRead(uint16_t address, uint16_t length, uint8_t slot);

private:
    DkStack& stack;
};
