#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "client/ic/IcInfo.h"
#include "client/ic/KyrOutput.h"
#include "client/link/EnumNames.h"

// The kit's application modes, one bit each; a set of modes travels as a
// 16-bit mask.
enum ApplicationMode : int {
    ApplicationMode_Haptic = 1,
    ApplicationMode_Audio = 2,
    ApplicationMode_Storage = 4,
    ApplicationMode_Other = 8,
};

template <>
struct varnel::enums::EnumTable<ApplicationMode> {
    using E = EnumEntry<ApplicationMode>;
    static constexpr std::array entries{
        E{ApplicationMode_Haptic, "Haptic"},
        E{ApplicationMode_Audio, "Audio"},
        E{ApplicationMode_Storage, "Storage"},
        E{ApplicationMode_Other, "Other"},
    };
};

// The mode's name, else "Unknown (<value as uint16>)".
std::ostream& operator<<(std::ostream& out, ApplicationMode mode);

// What a kit says about itself: product, board, firmware version, IC slots,
// application modes and RAM buffer size. Not changed once decoded, so it may
// be shared.
class DevKitInfo {
public:
    // One IC position of the kit.
    struct SlotInfo {
        uint8_t id = 0;            // position in the kit's slot list, from 0
        uint8_t channelCount = 0;  // outputs of the slot; 0 when the kit does not say
        std::string name;
        bool isConnected = false;  // an IC is present
        uint16_t chipId = 0;
        Kyr::IcInfo icInfo{};      // constants of the family the product name names

        const Kyr::IcInfo& getIcInfo() const { return icInfo; }

        // Compares name, connection, chip id and the IC constants except the
        // RAM code mask; id and channel count do not take part.
        bool operator==(const SlotInfo& other) const;
        bool operator!=(const SlotInfo& other) const { return !(*this == other); }
    };

    const std::string& getProductName() const { return productName_; }
    const std::string& getBSP() const { return bsp_; }
    const std::string& getVersion() const { return version_; }
    const std::vector<SlotInfo>& getSlots() const { return slots_; }
    std::vector<SlotInfo>& getSlots() { return slots_; }
    size_t getNbSlot() const { return slots_.size(); }
    ApplicationMode getApplicationMode() const { return applicationMode_; }
    // One entry per set bit of the supported mask, lowest bit first; bits
    // without a named mode give unnamed values.
    std::vector<ApplicationMode> getModeSupported() const;

    void setProductName(const std::string& name) { productName_ = name; }
    void setBSP(const std::string& bsp) { bsp_ = bsp; }
    void setVersion(const std::string& version) { version_ = version; }
    void setApplicationMode(ApplicationMode mode) { applicationMode_ = mode; }
    void setModeSupported(uint16_t mask) { modeSupported_ = mask; }

    // Null when no slot matches.
    const SlotInfo* findSlotById(uint8_t id) const;
    const SlotInfo* getFirstConnectedSlot() const;
    // Every channel of every connected slot (of every slot with
    // `includeDisconnected`), in slot order.
    std::vector<KyrOutput> getKyrOutputs(bool includeDisconnected) const;

    // Everything but ramBufferSize takes part.
    bool operator==(const DevKitInfo& other) const;
    bool operator!=(const DevKitInfo& other) const { return !(*this == other); }

    // Size of the kit's RAM buffer in bytes; 0 when the kit does not say.
    uint32_t ramBufferSize = 0;

private:
    friend std::ostream& operator<<(std::ostream& out, const DevKitInfo& info);

    std::string productName_;
    std::string version_;
    std::vector<SlotInfo> slots_;
    ApplicationMode applicationMode_ = static_cast<ApplicationMode>(0);
    uint16_t modeSupported_ = 0;
    std::string bsp_;
};

std::ostream& operator<<(std::ostream& out, const DevKitInfo::SlotInfo& slot);
std::ostream& operator<<(std::ostream& out, const DevKitInfo& info);
