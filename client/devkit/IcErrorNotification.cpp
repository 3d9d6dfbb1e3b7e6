/*
 * Splits the two error bit masks of one slot into active and cleared error entries, and renders
 * them as text.
 */
#include "client/devkit/IcErrorNotification.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

IcErrorNotification::IcErrorNotification(uint8_t slotId, uint16_t first, uint16_t second) : slotId_(slotId)
{
    // With first 3 and second 6, 3 & ~6 is 1, so SHORT_CIRCUIT is active, and 6 & ~3 is 4, so
    // UVLO12 is cleared; bit 1, set in both, adds nothing.
    addErrors(first & ~second, ACTIVE);
    addErrors(second & ~first, CLEARED);
}

void IcErrorNotification::addErrors(uint16_t mask, IcErrorState state)
{
    bool unsupported = false;
    for (int bit = 0; bit < 16; ++bit) {
        if ((mask & (1u << bit)) == 0) {
            continue;
        }
        if (bit <= MAX_ERROR) {
            errors_.emplace_back(static_cast<IcError>(bit), state);
        } else {
            unsupported = true;
        }
    }
    // One log line per call, showing the whole mask, however many of bits 9 to 15 are set.
    if (unsupported) {
        spdlog::error("Unsupported error mask: {0:x}", mask);
    }
}

std::string IcErrorNotification::toString() const
{
    std::string text = fmt::format("Slot ID: {0:d}\n", slotId_);
    for (const auto& [error, state] : errors_) {
        text += fmt::format("Error: {0:s}, State: {1:s}\n", varnel::enums::enumName(error),
                            varnel::enums::enumName(state));
    }
    return text;
}
