#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "client/link/DkMessages.h"
#include "client/link/EnumNames.h"

// An IC-error notification: the slot whose IC reports, and each error that
// became active or was cleared.
class IcErrorNotification : public DkNotificationPayloadInfo {
public:
    // The values are the bit numbers of the kit's error masks.
    enum IcError : int {
        SHORT_CIRCUIT = 0,
        UVLO = 1,
        UVLO12 = 2,
        IDAC = 3,
        OVT = 4,
        OVV = 5,
        OVLO12 = 6,
        MAX_POWER = 7,
        MAX_ERROR = 8,
    };

    enum IcErrorState : int {
        ACTIVE = 0,
        CLEARED = 1,
    };

    using Errors = std::vector<std::pair<IcError, IcErrorState>>;

    // A bit set only in `first` is an active error, a bit set only in `second`
    // a cleared one; a bit set in both or neither says nothing.
    IcErrorNotification(uint8_t slotId, uint16_t first, uint16_t second);

    // Appends an entry for each set bit that names an error, in ascending bit
    // order; bits above the last error are logged, not stored.
    void addErrors(uint16_t mask, IcErrorState state);

    uint8_t getSlotId() const { return slotId_; }
    const Errors& getErrors() const { return errors_; }

    // "Slot ID: <n>\n", then "Error: <error>, State: <state>\n" per entry.
    std::string toString() const override;

private:
    uint8_t slotId_;
    Errors errors_;
};

template <>
struct varnel::enums::EnumTable<IcErrorNotification::IcError> {
    using E = EnumEntry<IcErrorNotification::IcError>;
    static constexpr std::array entries{
        E{IcErrorNotification::SHORT_CIRCUIT, "SHORT_CIRCUIT"},
        E{IcErrorNotification::UVLO, "UVLO"},
        E{IcErrorNotification::UVLO12, "UVLO12"},
        E{IcErrorNotification::IDAC, "IDAC"},
        E{IcErrorNotification::OVT, "OVT"},
        E{IcErrorNotification::OVV, "OVV"},
        E{IcErrorNotification::OVLO12, "OVLO12"},
        E{IcErrorNotification::MAX_POWER, "MAX_POWER"},
        E{IcErrorNotification::MAX_ERROR, "MAX_ERROR"},
    };
};

template <>
struct varnel::enums::EnumTable<IcErrorNotification::IcErrorState> {
    using E = EnumEntry<IcErrorNotification::IcErrorState>;
    static constexpr std::array entries{
        E{IcErrorNotification::ACTIVE, "ACTIVE"},
        E{IcErrorNotification::CLEARED, "CLEARED"},
    };
};
