/*
 * A frame is sync byte 0xE7, a 16-bit length high byte first, the payload, then the payload's CRC
 * high byte first. A message puts a six-byte header before its payload. concat joins byte vectors
 * in order.
 */
#pragma once

// Frame and message builders for tests, written independently of the
// program's own framing code (a bitwise CRC, not the table).

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace test {

using Bytes = std::vector<uint8_t>;

inline uint16_t referenceCrc(const Bytes& bytes)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        // Each byte enters the top of the register, which then shifts left eight times, XORing
        // 0x1189 whenever its top bit falls out.
        crc ^= static_cast<uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1189) : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

inline Bytes frameOf(const Bytes& payload)
{
    Bytes frame{0xE7, static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The CRC covers the payload only, not the sync or length bytes, so a three-byte payload gives
    // an eight-byte frame.
    uint16_t crc = referenceCrc(payload);
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    frame.push_back(static_cast<uint8_t>(crc));
    return frame;
}

inline Bytes messageOf(uint8_t seq, uint8_t flags, uint8_t id, const Bytes& payload)
{
    Bytes message{0x10, seq, flags, id, static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
    message.insert(message.end(), payload.begin(), payload.end());
    return message;
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

}  // namespace test
