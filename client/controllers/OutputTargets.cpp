/*
 * Writes the target header shared by output start and stop requests, and checks that the slot list
 * and mask list match. The add functions return false instead of throwing, so they can run inside
 * an encoder. checkSlotsHaveMasks throws, and callers use it before any request is built.
 */
#include "client/controllers/OutputTargets.h"

#include <limits>
#include <stdexcept>

namespace {

bool countFits(const std::vector<uint8_t>& slotIds)
{
    // The count is written as 16 bits, so 65536 slots would go out as 0.
    return slotIds.size() <= std::numeric_limits<uint16_t>::max();
}

}  // namespace

void checkSlotsHaveMasks(const std::vector<uint8_t>& slotIds, const std::vector<uint8_t>& channelMasks)
{
    if (slotIds.size() != channelMasks.size()) {
        throw std::runtime_error("SlotId and ChannelMask must have the same size");
    }
}

bool addOutputStartTargets(DataBuffer& buffer, const std::vector<uint8_t>& slotIds,
                           const std::vector<uint8_t>& channelMasks, OutputType type)
{
    // The checks come before any write, so a false return leaves the buffer unchanged.
    if (slotIds.size() != channelMasks.size() || !countFits(slotIds)) {
        return false;
    }
    buffer.add(static_cast<uint16_t>(slotIds.size()));
    // Slot and mask alternate: slots {1, 2} with masks {3, 4} give count 2, then 1, 3, 2, 4, then
    // the type.
    for (size_t i = 0; i < slotIds.size(); ++i) {
        buffer.add(slotIds[i]);
        buffer.add(channelMasks[i]);
    }
    buffer.add(static_cast<uint8_t>(type));
    return true;
}

bool addOutputStopTargets(DataBuffer& buffer, const std::vector<uint8_t>& slotIds, OutputType type)
{
    if (!countFits(slotIds)) {
        return false;
    }
    buffer.add(static_cast<uint16_t>(slotIds.size()));
    for (uint8_t slot : slotIds) {
        buffer.add(slot);
    }
    buffer.add(static_cast<uint8_t>(type));
    return true;
}
