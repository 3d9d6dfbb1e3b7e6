#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/link/DkStack.h"

// One block of an IC RAM write.
struct RamDataBlob {
    uint16_t address;           // word address at which the block starts
    std::vector<uint8_t> data;  // the bytes to write, in the order they are sent
};

// Writes blocks of bytes into the RAM of the IC in one slot of a kit, each
// call one device command. Addresses count 16-bit words.
//
// A write is refused with std::length_error, before anything is sent, when
// it holds more than kMaxBlocks blocks or its request would not fit in one
// frame of the link (see maxDataBytes); the kit is never sent a count that
// disagrees with the bytes that follow.
class RamWriterController {
public:
    static constexpr size_t kMaxBlocks = 255;

    // Sends nothing.
    explicit RamWriterController(DkStack& stack);

    // The most data bytes, all blocks together, that one write of `blocks`
    // blocks can carry.
    static size_t maxDataBytes(size_t blocks);

    // One block of `data` at `address`.
    void ramWrite(const std::vector<uint8_t>& data, uint16_t address, uint8_t slot);
    // One block of the bytes hexTextToBytes gives for `hexText`; throws what
    // it throws, sending nothing.
    void ramWrite(const std::string& hexText, uint16_t address, uint8_t slot);
    // The blocks in list order; an empty list is sent as such.
    void ramWrite(const std::vector<RamDataBlob>& blobs, uint8_t slot);

private:
    DkStack& stack;
};

// Hexadecimal text to bytes: two digits a byte, in text order, and a last
// single digit (odd length) a byte of its own ("abc" gives AB 0C). Digits of
// either case. Throws std::invalid_argument for any other character.
std::vector<uint8_t> hexTextToBytes(std::string_view hexText);
