/*
 * Helpers shared by the IC waveform controllers: a contiguity check and packing of a waveform
 * range into one word, big-endian word appends, and the play and stop requests. Each request is
 * built by an encoder lambda that the stack runs when it executes the command.
 */
#include "client/controllers/WfsOutput.h"

#include <stdexcept>

void checkWaveformsContiguous(WaveformId start, WaveformId end)
{
    // Ids are compared as unsigned 16-bit values, so equal ids pass: start 3, end 3 is a
    // one-waveform range.
    if (static_cast<uint16_t>(end) < static_cast<uint16_t>(start)) {
        throw std::runtime_error("Waveforms are not contiguous");
    }
}

uint16_t waveformRangeBits(WaveformId start, WaveformId end)
{
    // Example: start 2, end 5 gives (5<<12)|(2<<8) = 0x5200. Ids above 15 keep only their low 4
    // bits, so 17 packs as 1.
    return static_cast<uint16_t>((static_cast<uint16_t>(end) & 0x0F) << 12 |
                                 (static_cast<uint16_t>(start) & 0x0F) << 8);
}

void appendBigEndianWord(DataBuffer& buffer, uint16_t word)
{
    const uint8_t bytes[] = {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word & 0xFF)};
    buffer.add(bytes, sizeof bytes);
}

void sendWfsOutputPlay(DkStack& stack, const std::vector<uint8_t>& slotIds, const std::vector<uint8_t>& channelMasks,
                       OutputType type, std::optional<Kyr::KyrSamplingRateKsps> rate, const DataBuffer& words)
{
    DkEncoder encoder = [&](DataBuffer& buffer) {
        // Returning false from the encoder is how an encoding failure of the target lists stops
        // the request.
        if (!addOutputStartTargets(buffer, slotIds, channelMasks, type)) {
            return false;
        }
        if (rate) {
            // Any value is passed on; negative ones as their two's complement.
            buffer.add(static_cast<uint32_t>(*rate));
        }
        buffer.add(words, true);
        return true;
    };
    stack.executeCommand(CommandId_OutputPlay, &encoder, nullptr, std::nullopt, false);
}

void sendWfsOutputStop(DkStack& stack, const std::vector<uint8_t>& slotIds, OutputType type, const DataBuffer& words)
{
    DkEncoder encoder = [&](DataBuffer& buffer) {
        if (!addOutputStopTargets(buffer, slotIds, type)) {
            return false;
        }
        buffer.add(words, true);
        return true;
    };
    stack.executeCommand(CommandId_OutputStop, &encoder, nullptr, std::nullopt, false);
}
