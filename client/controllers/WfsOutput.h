#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "client/controllers/OutputTargets.h"
#include "client/ic/KyrTypes.h"
#include "client/link/DataBuffer.h"
#include "client/link/DkStack.h"

// The synthesizer and RAM-playback requests of the IC waveform controllers:
// after the common beginning (slots, output type) a start request may carry a
// sampling rate, then every request carries the engine's words, preceded by
// their 16-bit byte count. The kit answers with an empty payload.
//
// Both send one request and block until the answer; a failure of the device
// command throws RequestError. Lists that the counts cannot hold (more than
// 65535 slots, masks that do not match the slots) fail as an encoding error
// and send nothing.

// The low 10 bits of an address word: IC RAM addresses run from 0 to 1023.
constexpr uint16_t WFS_RAM_ADDRESS_MASK = 0x03FF;

// Throws std::runtime_error "Waveforms are not contiguous" when `end` comes
// before `start`.
void checkWaveformsContiguous(WaveformId start, WaveformId end);

// The range of waveforms as both synthesizers pack it into a word: the low 4
// bits of `end` in bits 15..12, those of `start` in bits 11..8, the rest 0.
uint16_t waveformRangeBits(WaveformId start, WaveformId end);

// Appends `word` most significant byte first, whatever the buffer's order.
void appendBigEndianWord(DataBuffer& buffer, uint16_t word);

void sendWfsOutputPlay(DkStack& stack, const std::vector<uint8_t>& slotIds, const std::vector<uint8_t>& channelMasks,
                       OutputType type, std::optional<Kyr::KyrSamplingRateKsps> rate, const DataBuffer& words);

void sendWfsOutputStop(DkStack& stack, const std::vector<uint8_t>& slotIds, OutputType type, const DataBuffer& words);
