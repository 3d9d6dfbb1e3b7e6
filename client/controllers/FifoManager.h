#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "client/controllers/FifoWaveform.h"

// Lays waveforms out one after the other as one block of 16-bit PCM bytes,
// the FIFO data, and knows at which byte offset each one starts. Each object
// is held once; with the limit on, the data never grows beyond the capacity.
//
// Every operation is locked; the manager may be shared between threads.
class FifoManager {
public:
    // Offset that means "refused" or "not present".
    static constexpr uint64_t NOT_PRESENT = 0xFFFFFFFF;

    FifoManager(uint64_t capacity, bool limitEnabled);
    virtual ~FifoManager() = default;

    // The offset of the waveform's data (never null): where it was already,
    // else where it is appended. NOT_PRESENT, changing nothing, when the limit is on and
    // the data would outgrow the capacity (exactly full is accepted).
    uint64_t addWaveform(const std::shared_ptr<FifoWaveform>& waveform);
    // The offset of that very object (not an equal one), else NOT_PRESENT.
    uint64_t isWaveformAlreadyPresent(const std::shared_ptr<FifoWaveform>& waveform);
    std::vector<std::shared_ptr<FifoWaveform>> getFifoDatas() const;
    // The size of the FIFO data.
    uint64_t getUsedBytes() const;
    // The PCM16 forms of the waveforms held, in the order they were added.
    std::vector<uint8_t> toDataBlob() const;
    // Drops every waveform; capacity and limit stay.
    void free();

private:
    uint64_t capacity;
    bool limitEnabled;
    uint64_t usedBytes = 0;
    // Recursive: addWaveform calls the other locked operations.
    mutable std::recursive_mutex mutex;
    std::vector<std::shared_ptr<FifoWaveform>> fifoDatas;
};
