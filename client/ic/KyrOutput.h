#pragma once

// One driver output of a kit: an IC slot and one output channel of that IC.

#include <compare>
#include <cstdint>

class KyrOutput {
public:
    constexpr explicit KyrOutput(uint8_t slotId) : KyrOutput(slotId, 0) {}
    constexpr KyrOutput(uint8_t slotId, uint8_t channelId) : slotId_(slotId), channelId_(channelId) {}

    constexpr uint8_t getSlotId() const { return slotId_; }
    constexpr uint8_t getChannelId() const { return channelId_; }

    // Slot first, then channel, both unsigned: usable as an ordered-map key.
    constexpr auto operator<=>(const KyrOutput&) const = default;

private:
    uint8_t slotId_;
    uint8_t channelId_;
};
