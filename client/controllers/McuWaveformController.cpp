/*
 * Writes data into the kit's microcontroller RAM buffer with RamBufferWrite commands and starts
 * FIFO playback from that buffer with an OutputPlay command. Each request is built by a DkEncoder
 * lambda that the stack's executeCommand runs. A lambda that returns false is the encoding failure
 * the header describes.
 */
#include "client/controllers/McuWaveformController.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "client/controllers/OutputTargets.h"

McuWaveformController::McuWaveformController(DkStack& stack) : stack(stack) {}

void McuWaveformController::mcuWaveformBufferWrite(const std::vector<uint8_t>& data)
{
    // Offsets are byte positions in `data`. For example, 5000 bytes go out as segments at offset 0
    // (2048 bytes), 2048 (2048 bytes) and 4096 (904 bytes).
    for (size_t offset = 0; offset < data.size(); offset += SEGMENT_SIZE) {
        const size_t end = std::min(data.size(), offset + SEGMENT_SIZE);
        writeSegment(std::vector<uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(offset),
                                          data.begin() + static_cast<std::ptrdiff_t>(end)),
                     static_cast<uint32_t>(offset));
    }
}

void McuWaveformController::encodeRamBufferOneSegment(const std::vector<uint8_t>& segment, uint32_t offset)
{
    writeSegment(segment, offset);
}

void McuWaveformController::writeSegment(std::vector<uint8_t> segment, uint32_t offset)
{
    // The segment is moved into the capture, so the encoder owns its bytes.
    DkEncoder encoder = [segment = std::move(segment), offset](DataBuffer& buffer) {
        // A length past 65535 does not fit the 16-bit count. Segments from mcuWaveformBufferWrite
        // are at most 2048 bytes, so only encodeRamBufferOneSegment can reach this case.
        if (segment.size() > std::numeric_limits<uint16_t>::max()) {
            return false;
        }
        // The layout is a 32-bit offset, a 16-bit length, and then the bytes.
        buffer.add(offset);
        buffer.add(static_cast<uint16_t>(segment.size()));
        buffer.add(segment.data(), segment.size());
        return true;
    };
    stack.executeCommand(CommandId_RamBufferWrite, &encoder, nullptr, std::nullopt, false);
}

void McuWaveformController::fifoPlay(const std::vector<uint8_t>& slotIds, const std::vector<uint8_t>& channelMasks,
                                     size_t byteCount, Kyr::KyrSamplingRateKsps rate)
{
    checkSlotsHaveMasks(slotIds, channelMasks);
    DkEncoder encoder = [slotIds, channelMasks, byteCount, rate](DataBuffer& buffer) {
        // These limits are tested inside the encoder, so they fail as encoding errors rather than
        // as exceptions thrown before the command. The slot-count limit of 65535 is applied in
        // addOutputStartTargets.
        if (byteCount > std::numeric_limits<uint32_t>::max() ||
            !addOutputStartTargets(buffer, slotIds, channelMasks, OutputType::FifoPlayback)) {
            return false;
        }
        // The rate is sent as its enumerator value, widened to 32 bits.
        buffer.add(static_cast<uint32_t>(static_cast<int>(rate)));
        buffer.add(static_cast<uint32_t>(byteCount));
        return true;
    };
    stack.executeCommand(CommandId_OutputPlay, &encoder, nullptr, std::nullopt, false);
}
