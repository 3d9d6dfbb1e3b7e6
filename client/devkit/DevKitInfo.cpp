/*
 * Gives the decoded kit description its behaviour: equality for slots and whole descriptions,
 * lookups over the slot list and the supported-mode mask, and text output for logs. Slots are
 * searched in stored order, so the first match wins when ids repeat. The mode mask is expanded bit
 * by bit into single-mode values. The printers reuse the enum name table and escape control
 * characters in text that comes from the kit.
 */
#include "client/devkit/DevKitInfo.h"

#include <algorithm>

#include "client/ic/IcFamily.h"
#include "client/link/StrUtils.h"

std::ostream& operator<<(std::ostream& out, ApplicationMode mode)
{
    // enumName gives an empty view for values missing from the table, such as 0 (the default mode)
    // or a combined value like 3, which prints as "Unknown (3)"; the cast prints the raw number,
    // since streaming the enum itself would call this operator again.
    std::string_view name = varnel::enums::enumName(mode);
    if (name.empty()) {
        return out << "Unknown (" << static_cast<uint16_t>(mode) << ")";
    }
    return out << name;
}

namespace {

// The RAM code mask is not compared: two slots of the same family match.
bool sameIcConstants(const Kyr::IcInfo& a, const Kyr::IcInfo& b)
{
    return a.family == b.family && a.vMinMilliVolt == b.vMinMilliVolt && a.vMaxMilliVolt == b.vMaxMilliVolt &&
           a.ramSize == b.ramSize && a.ramCodeMax == b.ramCodeMax && a.ramCodeMin == b.ramCodeMin;
}

}  // namespace

bool DevKitInfo::SlotInfo::operator==(const SlotInfo& other) const
{
    return name == other.name && isConnected == other.isConnected && chipId == other.chipId &&
           sameIcConstants(icInfo, other.icInfo);
}

std::vector<ApplicationMode> DevKitInfo::getModeSupported() const
{
    std::vector<ApplicationMode> modes;
    // Only the 16 mask bits are scanned; a mask of 5 gives Haptic, then Storage.
    for (unsigned bit = 0; bit < 16; ++bit) {
        if (modeSupported_ & (1u << bit)) {
            modes.push_back(static_cast<ApplicationMode>(1u << bit));
        }
    }
    return modes;
}

const DevKitInfo::SlotInfo* DevKitInfo::findSlotById(uint8_t id) const
{
    auto slot = std::find_if(slots_.begin(), slots_.end(), [id](const SlotInfo& s) { return s.id == id; });
    // The pointer is into slots_, so it stays valid only while the vector is not resized through
    // the non-const getSlots().
    return slot == slots_.end() ? nullptr : &*slot;
}

const DevKitInfo::SlotInfo* DevKitInfo::getFirstConnectedSlot() const
{
    auto slot = std::find_if(slots_.begin(), slots_.end(), [](const SlotInfo& s) { return s.isConnected; });
    return slot == slots_.end() ? nullptr : &*slot;
}

std::vector<KyrOutput> DevKitInfo::getKyrOutputs(bool includeDisconnected) const
{
    std::vector<KyrOutput> outputs;
    for (const SlotInfo& slot : slots_) {
        if (!slot.isConnected && !includeDisconnected) {
            continue;
        }
        // A connected slot with a channel count of 0 adds nothing; slot 2 with 3 channels adds
        // (2,0), (2,1) and (2,2).
        for (uint8_t channel = 0; channel < slot.channelCount; ++channel) {
            outputs.emplace_back(slot.id, channel);
        }
    }
    return outputs;
}

bool DevKitInfo::operator==(const DevKitInfo& other) const
{
    // Slot lists compare element by element in order, so the same slots listed in another order
    // are unequal.
    return productName_ == other.productName_ && version_ == other.version_ && slots_ == other.slots_ &&
           applicationMode_ == other.applicationMode_ && modeSupported_ == other.modeSupported_ &&
           bsp_ == other.bsp_;
}

std::ostream& operator<<(std::ostream& out, const DevKitInfo::SlotInfo& slot)
{
    return out << "family: " << varnel::enums::enumName(slot.icInfo.family)
               << ", name: " << varnel::str::escapeControls(slot.name)
               << ", isConnected: " << slot.isConnected << ", chipId: " << slot.chipId
               << ", vMinMilliVolt: " << slot.icInfo.vMinMilliVolt << ", vMaxMilliVolt: " << slot.icInfo.vMaxMilliVolt;
}

std::ostream& operator<<(std::ostream& out, const DevKitInfo& info)
{
    // The version is escaped like slot names, while product name and board text are printed as
    // stored; the mode mask prints as a decimal number, e.g. 5 for Haptic plus Storage.
    out << "productName: " << info.productName_ << ",bsp: " << info.bsp_
        << ", version: " << varnel::str::escapeControls(info.version_)
        << ", applicationMode: " << info.applicationMode_ << ", modeSupported: " << info.modeSupported_
        << ", slots: [";
    for (const DevKitInfo::SlotInfo& slot : info.slots_) {
        out << " " << slot;
    }
    return out << "]";
}
