/*
 * Asks the kit to describe itself, decodes the versioned answer into a DevKitInfo, and sends the
 * reset, mode-change and IC-sleep commands. The helpers in the anonymous namespace read the answer
 * in a fixed order: version byte, product id, slots, firmware version string, modes, RAM buffer
 * size. Each part is read only from the layout version that introduced it. The product id is
 * looked up in a static table for the product and board names, and that product name then picks
 * the IC family given to every slot.
 */
#include "client/devkit/DevKitController.h"

#include <array>
#include <string_view>

#include <spdlog/spdlog.h>

namespace {

// The answer grew over firmware releases; each field below names the first
// layout version that carries it.
constexpr uint8_t kFirstDescribedVersion = 3;  // product, slots, firmware version
constexpr uint8_t kFirstModesVersion = 4;      // current and supported modes
constexpr uint8_t kFirstSlotValuesVersion = 5; // two per-slot values the program does not use
constexpr uint8_t kFirstChannelsVersion = 6;   // per-slot channel count
constexpr uint8_t kShortBufferSizeVersion = 7; // 16-bit RAM buffer size; 32-bit from 8 on

// Returned when no family name matches, so every slot still gets an IcInfo, with the UNKNOWN
// family.
constexpr Kyr::IcInfo kUnknownIcInfo{Kyr::IcFamily::UNKNOWN, 0, 0, 0, 0, 0, 0};

// The family is named in the product name; the first match in this order wins.
Kyr::IcInfo icInfoForProduct(const std::string& productName)
{
    static constexpr std::array<std::pair<std::string_view, const Kyr::IcInfo*>, 3> families{{
        {"KYR7350", &Kyr::IcInfo::KYR7350_IC_INFO},
        {"KYR0482", &Kyr::IcInfo::KYR0482_IC_INFO},
        {"KYR3160", &Kyr::IcInfo::KYR3160_IC_INFO},
    }};
    // This is a substring search in table order, so a product name containing two family names
    // gets the first one listed.
    for (const auto& [name, info] : families) {
        if (productName.find(name) != std::string::npos) {
            return *info;
        }
    }
    // Logged rather than thrown, so an unrecognised product still yields its slots, version and
    // modes.
    spdlog::error("Unknown product name: {}", productName);
    return kUnknownIcInfo;
}

void readProduct(DataReader& reader, DevKitInfo& info)
{
    uint16_t productId = 0;
    dataReaderReadUint16(&reader, &productId);
    const auto& table = DevKitController::productTable();
    if (auto row = table.find(productId); row != table.end()) {
        info.setProductName(std::get<0>(row->second));
        info.setBSP(std::get<1>(row->second));
    } else {
        // Example: id 99, absent from the table, sets both the product name and the BSP to
        // "Unknown-99".
        const std::string unknown = "Unknown-" + std::to_string(productId);
        info.setProductName(unknown);
        info.setBSP(unknown);
    }
}

void readSlots(DataReader& reader, uint8_t infoVersion, const Kyr::IcInfo& icInfo, DevKitInfo& info)
{
    uint16_t slotCount = 0;
    dataReaderReadUint16(&reader, &slotCount);
    // A short answer fails the command anyway; stop reading at the first miss.
    for (uint16_t i = 0; i < slotCount && dataReaderIsSuccess(&reader); ++i) {
        DevKitInfo::SlotInfo slot;
        // The slot id is the slot's position in the answer, narrowed to 8 bits.
        slot.id = static_cast<uint8_t>(i);
        slot.icInfo = icInfo;
        // Per slot: name, connected flag, 16-bit chip id, then the version-dependent fields.
        // Nothing marks slot boundaries, so this order must match the kit's layout exactly.
        reader.read(slot.name);
        dataReaderReadBool(&reader, &slot.isConnected);
        dataReaderReadUint16(&reader, &slot.chipId);
        if (infoVersion >= kFirstSlotValuesVersion) {
            int32_t unused = 0;
            // Both values are read only to move the reader past them.
            dataReaderReadInt32(&reader, &unused);
            dataReaderReadInt32(&reader, &unused);
        }
        // Older answers leave channelCount at the value SlotInfo starts with.
        if (infoVersion >= kFirstChannelsVersion) {
            dataReaderReadUint8(&reader, &slot.channelCount);
        }
        info.getSlots().push_back(std::move(slot));
    }
}

void readModes(DataReader& reader, uint8_t infoVersion, DevKitInfo& info)
{
    if (infoVersion < kFirstModesVersion) {
        // Kits that predate modes are haptic only.
        info.setApplicationMode(ApplicationMode_Haptic);
        info.setModeSupported(ApplicationMode_Haptic);
        return;
    }
    uint16_t mode = 0;
    uint16_t supported = 0;
    dataReaderReadUint16(&reader, &mode);
    dataReaderReadUint16(&reader, &supported);
    info.setApplicationMode(static_cast<ApplicationMode>(mode));
    // The supported modes are stored as the raw 16-bit value read.
    info.setModeSupported(supported);
}

void readRamBufferSize(DataReader& reader, uint8_t infoVersion, DevKitInfo& info)
{
    // Version 7 carries 16 bits, widened into the field. From version 8 on it is read as 32 bits.
    // Before version 7 nothing is read, and the field keeps its default.
    if (infoVersion == kShortBufferSizeVersion) {
        uint16_t size = 0;
        dataReaderReadUint16(&reader, &size);
        info.ramBufferSize = size;
    } else if (infoVersion > kShortBufferSizeVersion) {
        dataReaderReadUint32(&reader, &info.ramBufferSize);
    }
}

// Reads the whole answer; a short or long answer is caught by the command's
// reader checks, so nothing is checked here.
void readDevKitInfo(DataReader& reader, DevKitInfo& info)
{
    uint8_t infoVersion = 0;
    dataReaderReadUint8(&reader, &infoVersion);
    // Versions 0 to 2 carry nothing the program reads, so info keeps all its defaults.
    if (infoVersion < kFirstDescribedVersion) {
        return;
    }
    readProduct(reader, info);
    // The family depends on the product name, so the product must be read before the slots that
    // receive it.
    const Kyr::IcInfo icInfo = icInfoForProduct(info.getProductName());
    readSlots(reader, infoVersion, icInfo, info);
    std::string version;
    reader.read(version);
    info.setVersion(version);
    readModes(reader, infoVersion, info);
    readRamBufferSize(reader, infoVersion, info);
}

}  // namespace

DevKitController::DevKitController(DkStack& stack) : stack_(stack)
{
}

const DevKitController::ProductTable& DevKitController::productTable()
{
    // Maps a product id to its product name and board name. readProduct reports an id missing here
    // as "Unknown-<id>".
    static const ProductTable table{
        {5, {"", "PCB 0512"}},
        {6, {"KYR0482-KIT", "PCB 0514"}},
        {9, {"Manufacturing Board", "PCB Manufacturing test"}},
        {16, {"HTOL Monitor KYR0482", "PCB HTOL LB07"}},
        {17, {"HTOL Monitor KYR7310", "PCB HTOL LB06"}},
        {20, {"KYR7310-KIT", "PCB 0548 B1"}},
        {21, {"KYR0482-KIT-ST Rev F", "PCB 0574 B1"}},
        {22, {"KYR7310-KIT", "PCB 0548 B2"}},
        {23, {"Manufacturing Board for PCB 0548", "PCB 0536"}},
        {24, {"KYR3160-KIT Rev C", "PCB 0561"}},
        {25, {"HTOL board for KYR3160", "PCB 0553"}},
        {32, {"KYR7350-KIT", "PCB 0566 B1"}},
        {33, {"HTOL with Nucleo H7", "PCB H7"}},
        {34, {"KYR0482-KIT_SLIDER_DEMO", "PCB 0574 Slider"}},
        {35, {"KYR7350-KIT", "PCB 0581"}},
        {36, {"KYR3170 - Validation Prototype", "STM32U5 Nucleo"}},
        {37, {"KYR7350-KIT_SLIDER_DEMO", "PCB 0581 Slider"}},
        {38, {"KYR7350-KIT_SLIDER_DEMO", "PCB 0593 Slider"}},
        {39, {"", ""}},
    };
    return table;
}

std::shared_ptr<const DevKitInfo> DevKitController::getDevKitInfo()
{
    auto info = std::make_shared<DevKitInfo>();
    // The decoder fills info through the captured shared_ptr and always reports success. Length
    // problems are left to the command's reader checks.
    DkDecoder decoder = [&info](DataReader& reader) {
        readDevKitInfo(reader, *info);
        return true;
    };
    stack_.executeCommand(CommandId_GetDevKitInfo, nullptr, &decoder, std::nullopt, false);
    return info;
}

void DevKitController::resetDevKit()
{
    // Unlike the other commands here, which pass false, the link-loss flag is looked up for this
    // command's id.
    stack_.executeCommand(CommandId_ResetDevKit, nullptr, nullptr, std::nullopt,
                          dkCommandExpectsLinkLoss(CommandId_ResetDevKit));
}

void DevKitController::changeMode(ApplicationMode mode)
{
    DkEncoder encoder = [mode](DataBuffer& buffer) {
        // The mode goes out as 16 bits, the same width that readModes reads it back as.
        buffer.add(static_cast<uint16_t>(mode));
        return true;
    };
    stack_.executeCommand(CommandId_ChangeMode, &encoder, nullptr, std::nullopt,
                          dkCommandExpectsLinkLoss(CommandId_ChangeMode));
}

void DevKitController::enableKyrIcSleep(uint8_t slot)
{
    DkEncoder encoder = [slot](DataBuffer& buffer) {
        // The payload is the single slot byte.
        buffer.add(slot);
        return true;
    };
    stack_.executeCommand(CommandId_EnableIcSleep, &encoder, nullptr, std::nullopt, false);
}
