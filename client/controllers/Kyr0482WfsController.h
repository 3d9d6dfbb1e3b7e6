#pragma once

#include <cstdint>
#include <vector>

#include "client/ic/KyrTypes.h"
#include "client/link/DataBuffer.h"
#include "client/link/DkStack.h"

// The two output engines of KYR0482 ICs: the RAM waveform synthesizer, which
// plays a contiguous range of the waveforms stored in the IC's RAM, and RAM
// playback, which plays a range of IC RAM addresses at a sampling rate. Each
// call is one OutputPlay request to the listed slots, with one channel mask
// per slot (sent unchanged; bit i plays channel i).
//
// Holds nothing but the stack: calls are independent of each other. A failed
// device command throws RequestError; there is no retry.
class Kyr0482WfsController {
public:
    // The synthesis block has a table word for each of the waveforms 0 to 14;
    // its last word holds the range.
    static constexpr uint16_t MAX_WAVEFORM_ID = 14;

    explicit Kyr0482WfsController(DkStack& stack);

    // Starts the synthesizer of every listed slot on waveforms `start` to
    // `end`, both included. Throws, sending nothing: std::runtime_error
    // "Waveforms are not contiguous" when `end` < `start`, then
    // std::runtime_error "SlotId and ChannelMask must have the same size",
    // then std::out_of_range when `end` is beyond MAX_WAVEFORM_ID.
    void synthesizerPlay(const std::vector<uint8_t>& slotIds, const std::vector<uint8_t>& channelMasks,
                         WaveformId start, WaveformId end);

    // Starts RAM playback of every listed slot from `startAddr` to `endAddr`
    // (their low 10 bits; any order) at `rate`, which is not checked. Throws
    // std::runtime_error "SlotId and ChannelMask must have the same size",
    // sending nothing.
    void playbackPlay(const std::vector<uint8_t>& slotIds, const std::vector<uint8_t>& channelMasks,
                      uint16_t startAddr, uint16_t endAddr, Kyr::KyrSamplingRateKsps rate);

    // Appends the 32-byte synthesis block for `start` to `end` (no length
    // prefix): word i (big-endian) holds 3 × i for the ids in the range and 0
    // otherwise; word 15 holds the low 4 bits of `end` in bits 15..12 and of
    // `start` in bits 11..8. Throws std::out_of_range, appending nothing, when
    // `end` is beyond MAX_WAVEFORM_ID. An `end` before `start` gives an empty
    // table.
    static void encodeRamSynthesisCmdPayload(DataBuffer& buffer, WaveformId start, WaveformId end);

private:
    DkStack& stack;
};
