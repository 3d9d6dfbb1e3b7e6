/*
 * Encodes the control words of the KYR7350 synthesizer and RAM-playback engines and sends them as
 * OutputPlay requests through sendWfsOutputPlay or as OutputStop requests through
 * sendWfsOutputStop. Start requests pair each slot with a mask from allChannels, while stop
 * requests carry slot ids only. The two static encoders keep no state, so play and stop differ
 * only in the flag bits and addresses they pass in.
 */
#include "client/controllers/Kyr7350WfsController.h"

#include "client/controllers/OutputTargets.h"
#include "client/controllers/WfsOutput.h"

namespace {

// Start requests play every channel of each slot.
std::vector<uint8_t> allChannels(const std::vector<uint8_t>& slotIds)
{
    // One mask byte of value 1 per slot, so the list always matches slotIds in length when
    // addOutputStartTargets checks it.
    return std::vector<uint8_t>(slotIds.size(), 1);
}

}  // namespace

Kyr7350WfsController::Kyr7350WfsController(DkStack& stack) : stack(stack) {}

void Kyr7350WfsController::synthesizerPlay(const std::vector<uint8_t>& slotIds, WaveformId start, WaveformId end,
                                           bool continuous, bool relativeOffset)
{
    // Only play checks the order of the range; synthesizerStop sends whatever range it is given.
    checkWaveformsContiguous(start, end);
    DataBuffer word(DataBuffer::MSB_FIRST);
    // A play request never sets the stop flags stopNow, nextWave or nextSlice.
    encodeRamSynthesisCmdPayload(word, start, end, false, false, false, continuous, relativeOffset);
    sendWfsOutputPlay(stack, slotIds, allChannels(slotIds), OutputType::Synthesizer, std::nullopt, word);
}

void Kyr7350WfsController::synthesizerStop(const std::vector<uint8_t>& slotIds, WaveformId start, WaveformId end,
                                           bool nextWave, bool nextSlice, bool relativeOffset)
{
    // If both deferred flags are set, both bits go out and stopNow stays 0.
    const bool stopNow = !(nextWave || nextSlice);
    DataBuffer word(DataBuffer::MSB_FIRST);
    // A stop request always clears the continuous bit.
    encodeRamSynthesisCmdPayload(word, start, end, stopNow, nextWave, nextSlice, false, relativeOffset);
    sendWfsOutputStop(stack, slotIds, OutputType::Synthesizer, word);
}

void Kyr7350WfsController::playbackPlay(const std::vector<uint8_t>& slotIds, uint16_t startAddr, uint16_t endAddr,
                                        Kyr::KyrSamplingRateKsps rate, uint16_t repeatStartAddr, bool continuous)
{
    DataBuffer words(DataBuffer::MSB_FIRST);
    encodeRamPlaybackCmdPayload(words, startAddr, endAddr, repeatStartAddr, continuous);
    sendWfsOutputPlay(stack, slotIds, allChannels(slotIds), OutputType::RamPlayback, rate, words);
}

void Kyr7350WfsController::playbackStop(const std::vector<uint8_t>& slotIds, uint16_t endAddr)
{
    DataBuffer words(DataBuffer::MSB_FIRST);
    // With start 0, repeat 0 and continuous false, the first word holds only the low 10 bits of
    // endAddr and the second word is 0.
    encodeRamPlaybackCmdPayload(words, 0, endAddr, 0, false);
    sendWfsOutputStop(stack, slotIds, OutputType::RamPlayback, words);
}

void Kyr7350WfsController::encodeRamSynthesisCmdPayload(DataBuffer& buffer, WaveformId start, WaveformId end,
                                                        bool stopNow, bool nextWave, bool nextSlice,
                                                        bool continuous, bool relativeOffset)
{
    // Each bool is promoted to int before the shift. For example, start 2, end 5, relativeOffset
    // true and continuous true give 0x5200 | 0x10 | 0x1 = 0x5211.
    const uint16_t word = static_cast<uint16_t>(waveformRangeBits(start, end) | relativeOffset << 4 |
                                                stopNow << 3 | nextWave << 2 | nextSlice << 1 |
                                                static_cast<int>(continuous));
    appendBigEndianWord(buffer, word);
}

void Kyr7350WfsController::encodeRamPlaybackCmdPayload(DataBuffer& buffer, uint16_t startAddr, uint16_t endAddr,
                                                       uint16_t repeatStartAddr, bool continuous)
{
    // The shift binds tighter than the &, so 0x7C00 keeps only the low 5 bits of startAddr. For
    // example, continuous, startAddr 3 and endAddr 0x100 give 0x8000 | 0x0C00 | 0x100 = 0x8D00.
    const uint16_t first = static_cast<uint16_t>((continuous ? 0x8000 : 0) | (startAddr << 10 & 0x7C00) |
                                                 (endAddr & WFS_RAM_ADDRESS_MASK));
    // When playback is not continuous, the repeat address is sent as 0 whatever value was passed.
    const uint16_t second = continuous ? static_cast<uint16_t>(repeatStartAddr & WFS_RAM_ADDRESS_MASK) : 0;
    appendBigEndianWord(buffer, first);
    appendBigEndianWord(buffer, second);
}
