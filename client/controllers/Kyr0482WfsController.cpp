/*
 * Builds the OutputPlay payloads of the KYR0482 synthesizer and RAM-playback engines and hands
 * them, with the slot targets and masks, to sendWfsOutputPlay on the held stack. Every check and
 * the encoding run before the send, so an argument error throws with nothing sent.
 */
#include "client/controllers/Kyr0482WfsController.h"

#include <stdexcept>

#include <fmt/format.h>

#include "client/controllers/OutputTargets.h"
#include "client/controllers/WfsOutput.h"

Kyr0482WfsController::Kyr0482WfsController(DkStack& stack) : stack(stack) {}

void Kyr0482WfsController::synthesizerPlay(const std::vector<uint8_t>& slotIds,
                                           const std::vector<uint8_t>& channelMasks, WaveformId start,
                                           WaveformId end)
{
    checkWaveformsContiguous(start, end);
    checkSlotsHaveMasks(slotIds, channelMasks);
    DataBuffer block(DataBuffer::MSB_FIRST);
    // The waveform-range check inside the encoder runs after the two checks above and still before
    // anything is sent.
    encodeRamSynthesisCmdPayload(block, start, end);
    sendWfsOutputPlay(stack, slotIds, channelMasks, OutputType::Synthesizer, std::nullopt, block);
}

void Kyr0482WfsController::playbackPlay(const std::vector<uint8_t>& slotIds,
                                        const std::vector<uint8_t>& channelMasks, uint16_t startAddr,
                                        uint16_t endAddr, Kyr::KyrSamplingRateKsps rate)
{
    checkSlotsHaveMasks(slotIds, channelMasks);
    DataBuffer addresses(DataBuffer::MSB_FIRST);
    // Bits above the address mask are dropped so that a high address cannot spill into the rest of
    // the word.
    appendBigEndianWord(addresses, startAddr & WFS_RAM_ADDRESS_MASK);
    appendBigEndianWord(addresses, endAddr & WFS_RAM_ADDRESS_MASK);
    sendWfsOutputPlay(stack, slotIds, channelMasks, OutputType::RamPlayback, rate, addresses);
}

void Kyr0482WfsController::encodeRamSynthesisCmdPayload(DataBuffer& buffer, WaveformId start, WaveformId end)
{
    const auto first = static_cast<uint16_t>(start);
    const auto last = static_cast<uint16_t>(end);
    // A table word past the last id would be the range word, or lie beyond
    // the block.
    if (last > MAX_WAVEFORM_ID) {
        throw std::out_of_range(fmt::format(
            "Waveform id {} is out of range: the synthesizer plays waveforms 0 to {}", last, MAX_WAVEFORM_ID));
    }
    for (uint16_t i = 0; i <= MAX_WAVEFORM_ID; ++i) {
        // For start 2 and end 4, the table words are 0, 0, 6, 9, 12, and then 0 up to word 14.
        // That makes 15 table words plus the range word, 16 words or 32 bytes, and the largest
        // value is 3 × 14 = 42.
        appendBigEndianWord(buffer, i >= first && i <= last ? static_cast<uint16_t>(3 * i) : 0);
    }
    appendBigEndianWord(buffer, waveformRangeBits(start, end));
}
