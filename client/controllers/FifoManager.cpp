/*
 * Keeps the shared waveforms in insertion order with a running byte total. A waveform's offset is
 * the sum of the sizes held before it: addWaveform returns it, and isWaveformAlreadyPresent
 * recomputes it by walking the list. Every public call takes the one recursive mutex.
 */
#include "client/controllers/FifoManager.h"

#include <utility>

FifoManager::FifoManager(uint64_t capacity, bool limitEnabled) : capacity(capacity), limitEnabled(limitEnabled) {}

uint64_t FifoManager::addWaveform(const std::shared_ptr<FifoWaveform>& waveform)
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    const uint64_t present = isWaveformAlreadyPresent(waveform);
    if (present != NOT_PRESENT) {
        return present;
    }
    // Example: with 100 bytes held, a 40-byte waveform gives newUsed 140; with capacity 120 and
    // the limit on, it is refused.
    const uint64_t newUsed = usedBytes + waveform->getByteNbr();
    if (limitEnabled && capacity < newUsed) {
        return NOT_PRESENT;
    }
    fifoDatas.push_back(waveform);
    // Returns the old total, which is where the new waveform starts: 100 in that example, leaving
    // usedBytes at 140.
    return std::exchange(usedBytes, newUsed);
}

uint64_t FifoManager::isWaveformAlreadyPresent(const std::shared_ptr<FifoWaveform>& waveform)
{
    uint64_t offset = 0;
    for (const auto& held : getFifoDatas()) {
        if (held == waveform) {
            return offset;
        }
        offset += held->getByteNbr();
    }
    return NOT_PRESENT;
}

std::vector<std::shared_ptr<FifoWaveform>> FifoManager::getFifoDatas() const
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return fifoDatas;
}

uint64_t FifoManager::getUsedBytes() const
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return usedBytes;
}

std::vector<uint8_t> FifoManager::toDataBlob() const
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    std::vector<uint8_t> blob;
    // usedBytes is the sum of the byte counts taken at add time, so the blob needs no reallocation
    // while the held waveforms keep their sizes.
    blob.reserve(usedBytes);
    for (const auto& waveform : fifoDatas) {
        waveform->toPcm16(blob);
    }
    return blob;
}

void FifoManager::free()
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    fifoDatas.clear();
    usedBytes = 0;
}
