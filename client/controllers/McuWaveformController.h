#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/ic/KyrTypes.h"
#include "client/link/DkStack.h"

// The kit's RAM buffer (the waveform memory of its microcontroller) and FIFO
// playback out of it. Each request is one device command and throws
// RequestError when it fails; nothing is retried. Keeps no state.
class McuWaveformController {
public:
    // Largest number of data bytes in one RAM-buffer write.
    static constexpr size_t SEGMENT_SIZE = 2048;

    explicit McuWaveformController(DkStack& stack);

    // Writes `data` from offset 0 in segments of SEGMENT_SIZE bytes, each
    // answered before the next is sent; nothing for no data. A failure ends
    // the write: the segments before it stay written.
    void mcuWaveformBufferWrite(const std::vector<uint8_t>& data);
    // One write of `segment` at `offset`. A segment beyond 65535 bytes fails
    // to encode (RequestError ENCODING_EXCEPTION) and nothing is sent.
    void encodeRamBufferOneSegment(const std::vector<uint8_t>& segment, uint32_t offset);
    // Plays the first `byteCount` bytes of the RAM buffer at `rate` on each
    // slot of `slotIds`, on the channels of the mask at the same place of
    // `channelMasks` (bit i: channel i). Throws std::runtime_error "SlotId
    // and ChannelMask must have the same size", sending nothing, when the
    // lists differ in length; more than 65535 slots or a count beyond 32 bits
    // fail to encode.
    void fifoPlay(const std::vector<uint8_t>& slotIds, const std::vector<uint8_t>& channelMasks, size_t byteCount,
                  Kyr::KyrSamplingRateKsps rate);

private:
    // The request of encodeRamBufferOneSegment, on a segment of its own.
    void writeSegment(std::vector<uint8_t> segment, uint32_t offset);

    DkStack& stack;
};
