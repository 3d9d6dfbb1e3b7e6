#pragma once

#include <cstdint>
#include <vector>

#include "client/ic/KyrTypes.h"
#include "client/link/DataBuffer.h"
#include "client/link/DkStack.h"

// Starts and stops the two output engines of KYR7350 ICs: the RAM waveform
// synthesizer (a contiguous range of the waveforms stored in the IC's RAM)
// and RAM playback (a range of IC RAM addresses at a sampling rate). Starting
// is an OutputPlay request, stopping an OutputStop request, to the listed
// slots; start requests play every channel of a slot.
//
// Holds nothing but the stack: calls are independent of each other. A failed
// device command throws RequestError; there is no retry.
class Kyr7350WfsController {
public:
    explicit Kyr7350WfsController(DkStack& stack);

    // Waveforms `start` to `end`, both included (their low 4 bits are sent).
    // Throws std::runtime_error "Waveforms are not contiguous", sending
    // nothing, when `end` < `start`.
    void synthesizerPlay(const std::vector<uint8_t>& slotIds, WaveformId start, WaveformId end, bool continuous,
                         bool relativeOffset);
    // Stops at once unless asked to stop at the end of the current waveform
    // (`nextWave`) or slice (`nextSlice`). The range is sent in any order.
    void synthesizerStop(const std::vector<uint8_t>& slotIds, WaveformId start, WaveformId end, bool nextWave,
                         bool nextSlice, bool relativeOffset);
    // Plays `startAddr` (its low 5 bits only: the word has no room for more)
    // to `endAddr` (low 10 bits) at `rate`, which is not checked; when
    // `continuous`, playback starts again at `repeatStartAddr` (low 10 bits).
    void playbackPlay(const std::vector<uint8_t>& slotIds, uint16_t startAddr, uint16_t endAddr,
                      Kyr::KyrSamplingRateKsps rate, uint16_t repeatStartAddr, bool continuous);
    void playbackStop(const std::vector<uint8_t>& slotIds, uint16_t endAddr);

    // Appends the synthesizer control word, big-endian, every bit from its
    // argument: end (low 4 bits) in 15..12, start (low 4 bits) in 11..8,
    // relativeOffset 4, stopNow 3, nextWave 2, nextSlice 1, continuous 0.
    static void encodeRamSynthesisCmdPayload(DataBuffer& buffer, WaveformId start, WaveformId end, bool stopNow,
                                             bool nextWave, bool nextSlice, bool continuous, bool relativeOffset);
    // Appends the two playback words, big-endian: continuous in bit 15, the
    // low 5 bits of `startAddr` in 14..10 and the low 10 bits of `endAddr` in
    // 9..0; then the low 10 bits of `repeatStartAddr` when `continuous`, else 0.
    static void encodeRamPlaybackCmdPayload(DataBuffer& buffer, uint16_t startAddr, uint16_t endAddr,
                                            uint16_t repeatStartAddr, bool continuous);

private:
    DkStack& stack;
};
