#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "client/link/DataBuffer.h"

// The records a haptic-button configuration is made of. Each writes its own
// wire form (big-endian) into a request payload. The meaning of most fields
// is the kit's business; only their widths and order are fixed here.

struct ActuatorInfo {
    // The kit's sensing-polarity code; only its low byte is sent. The codes
    // are the firmware's, so any value can be held and passed on.
    enum SensingPolarity : int {};
};

// 6 bytes on the wire, in an order that differs from the declaration order:
// sensingByte1, sensingWord2, sensingWord1, sensingByte2.
struct SensingConfig : DataBuffer::Encodable {
    uint16_t sensingWord1 = 0;
    uint16_t sensingWord2 = 0;
    uint8_t sensingByte1 = 0;
    uint8_t sensingByte2 = 0;

    SensingConfig() = default;
    SensingConfig(uint16_t word1, uint16_t word2, uint8_t byte1, uint8_t byte2)
        : sensingWord1(word1), sensingWord2(word2), sensingByte1(byte1), sensingByte2(byte2)
    {
    }

    bool operator==(const SensingConfig& other) const
    {
        return sensingWord1 == other.sensingWord1 && sensingWord2 == other.sensingWord2 &&
               sensingByte1 == other.sensingByte1 && sensingByte2 == other.sensingByte2;
    }
    bool operator!=(const SensingConfig& other) const { return !(*this == other); }

    void encode(DataBuffer& buffer) const override;
};

// The waveform an action plays; each kind starts with its two kind bytes.
class ButtonWaveform : public DataBuffer::Encodable {};

// Raw synthesizer bytes: 0, 1, a 16-bit byte count, the bytes.
class SynthCtrlWaveform : public ButtonWaveform {
public:
    // Copies the bytes of `bytes`.
    explicit SynthCtrlWaveform(const DataBuffer& bytes);

    // Throws std::length_error, writing nothing, beyond 65535 bytes.
    void encode(DataBuffer& buffer) const override;

    DataBuffer data{DataBuffer::MSB_FIRST};
};

// 12 bytes on the wire: 2, 3, fifoWord1, fifoWord2, fifoLong, fifoWord3.
class FifoCtrlWaveform : public ButtonWaveform {
public:
    FifoCtrlWaveform() = default;
    FifoCtrlWaveform(uint32_t fifoLong, uint16_t word1, uint16_t word2, uint16_t word3)
        : fifoLong(fifoLong), fifoWord1(word1), fifoWord2(word2), fifoWord3(word3)
    {
    }

    void encode(DataBuffer& buffer) const override;

    uint32_t fifoLong = 0;
    uint16_t fifoWord1 = 0;
    uint16_t fifoWord2 = 0;
    uint16_t fifoWord3 = 0;
};

// What the button does at one stage: the two flag bytes, the sensing
// settings, then the waveform's own wire form.
struct ButtonAction : DataBuffer::Encodable {
    SensingConfig sensing;
    std::shared_ptr<ButtonWaveform> waveform;  // shared with whoever built the action
    uint8_t actionFlag1 = 0;
    uint8_t actionFlag2 = 0;

    ButtonAction() = default;
    ButtonAction(const SensingConfig& sensing, std::shared_ptr<ButtonWaveform> waveform, uint8_t flag1 = 0,
                 uint8_t flag2 = 0)
        : sensing(sensing), waveform(std::move(waveform)), actionFlag1(flag1), actionFlag2(flag2)
    {
    }

    // Throws std::invalid_argument without a waveform and whatever the
    // waveform throws; the buffer is left as it was then.
    void encode(DataBuffer& buffer) const override;
};

// configByte, a 16-bit action count, then the actions in order.
struct HapticButtonConfig : DataBuffer::Encodable {
    std::vector<ButtonAction> actions;
    uint8_t configByte = 0;

    // The whole configuration is checked before anything is written: throws
    // std::length_error beyond 65535 actions (or for a waveform too long) and
    // std::invalid_argument for an action without a waveform, leaving the
    // buffer as it was, so no partial configuration can be sent.
    void encode(DataBuffer& buffer) const override;
};
