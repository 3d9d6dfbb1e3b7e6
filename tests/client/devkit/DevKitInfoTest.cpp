// The kit description: mode masks, lookups, outputs, equality and printers.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "client/devkit/DevKitInfo.h"
#include "client/link/StrUtils.h"

namespace {

using varnel::str::toString;

// Builds one slot from the given fields; the chip id is 0x7350 plus the id, so slot 0 gets 29520
// and slot 1 gets 29521, the values the printer test expects.
DevKitInfo::SlotInfo slot(uint8_t id, const std::string& name, bool connected, uint8_t channels)
{
    DevKitInfo::SlotInfo s;
    s.id = id;
    s.name = name;
    s.isConnected = connected;
    s.chipId = static_cast<uint16_t>(0x7350 + id);
    s.channelCount = channels;
    s.icInfo = Kyr::IcInfo::KYR7350_IC_INFO;
    return s;
}

// The shared sample: slot A is disconnected with two channels, B is connected with two and C is
// connected with one, and the mode mask 0x0003 prints as 3.
DevKitInfo sampleInfo()
{
    DevKitInfo info;
    info.setProductName("KYR7350-KIT");
    info.setBSP("PCB 0581");
    info.setVersion("1.4.0+0.c695acf");
    info.setApplicationMode(ApplicationMode_Audio);
    info.setModeSupported(0x0003);
    info.getSlots() = {slot(0, "A", false, 2), slot(1, "B", true, 2), slot(2, "C", true, 1)};
    info.ramBufferSize = 4096;
    return info;
}

TEST(DevKitInfo, ModeSupportedListsEachSetBitInOrder)
{
    DevKitInfo info;
    EXPECT_TRUE(info.getModeSupported().empty());
    // 0x0005 has bits 0 and 2 set, and each set bit comes back as its own mode value, lowest bit
    // first: Haptic, then Storage.
    info.setModeSupported(0x0005);
    EXPECT_EQ(info.getModeSupported(), (std::vector{ApplicationMode_Haptic, ApplicationMode_Storage}));
    // Bits without a named mode are returned too, as their raw values 0x0010 and 0x8000.
    info.setModeSupported(0x8010);
    EXPECT_EQ(info.getModeSupported(),
              (std::vector{static_cast<ApplicationMode>(0x0010), static_cast<ApplicationMode>(0x8000)}));
}

TEST(DevKitInfo, SlotLookups)
{
    DevKitInfo info = sampleInfo();
    ASSERT_NE(info.findSlotById(2), nullptr);
    EXPECT_EQ(info.findSlotById(2)->name, "C");
    EXPECT_EQ(info.findSlotById(3), nullptr);
    ASSERT_NE(info.getFirstConnectedSlot(), nullptr);
    // The first connected slot in list order is B: A is skipped as disconnected, and C is never
    // reached.
    EXPECT_EQ(info.getFirstConnectedSlot()->name, "B");

    info.getSlots() = {slot(0, "A", false, 2)};
    EXPECT_EQ(info.getFirstConnectedSlot(), nullptr);
    // A default info has no slots, so the lookup finds nothing.
    EXPECT_EQ(DevKitInfo().findSlotById(0), nullptr);
}

TEST(DevKitInfo, KyrOutputsPerChannel)
{
    DevKitInfo info = sampleInfo();
    // One (slot id, channel) entry per channel. Without disconnected slots, B's two channels and
    // C's one give three entries. With them, A's two come first, giving five.
    EXPECT_EQ(info.getKyrOutputs(false), (std::vector<KyrOutput>{{1, 0}, {1, 1}, {2, 0}}));
    EXPECT_EQ(info.getKyrOutputs(true), (std::vector<KyrOutput>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}}));

    info.getSlots() = {slot(0, "A", false, 2), slot(1, "B", false, 1)};
    // With no connected slot the list is simply empty.
    EXPECT_TRUE(info.getKyrOutputs(false).empty());
    EXPECT_EQ(info.getKyrOutputs(true), (std::vector<KyrOutput>{{0, 0}, {0, 1}, {1, 0}}));
}

TEST(DevKitInfo, EqualityIgnoresBufferSizeSlotIdsChannelsAndRamCodeMask)
{
    struct Row {
        const char* change;
        std::function<void(DevKitInfo&)> apply;
        bool stillEqual;
    };
    // Rows marked true change fields that equality leaves out; every other row changes a field it
    // compares.
    const Row rows[] = {
        {"ramBufferSize", [](DevKitInfo& i) { i.ramBufferSize = 1; }, true},
        {"slot channelCount", [](DevKitInfo& i) { i.getSlots()[1].channelCount = 7; }, true},
        {"slot id", [](DevKitInfo& i) { i.getSlots()[1].id = 9; }, true},
        {"slot ramCodeMask", [](DevKitInfo& i) { i.getSlots()[1].icInfo.ramCodeMask = 0x00FF; }, true},
        {"productName", [](DevKitInfo& i) { i.setProductName("x"); }, false},
        {"bsp", [](DevKitInfo& i) { i.setBSP("x"); }, false},
        {"version", [](DevKitInfo& i) { i.setVersion("x"); }, false},
        {"applicationMode", [](DevKitInfo& i) { i.setApplicationMode(ApplicationMode_Haptic); }, false},
        {"modeSupported", [](DevKitInfo& i) { i.setModeSupported(1); }, false},
        {"slot count", [](DevKitInfo& i) { i.getSlots().pop_back(); }, false},
        {"slot name", [](DevKitInfo& i) { i.getSlots()[0].name = "Z"; }, false},
        {"slot isConnected", [](DevKitInfo& i) { i.getSlots()[0].isConnected = true; }, false},
        {"slot chipId", [](DevKitInfo& i) { i.getSlots()[0].chipId = 1; }, false},
        {"slot family", [](DevKitInfo& i) { i.getSlots()[0].icInfo = Kyr::IcInfo::KYR0482_IC_INFO; }, false},
        {"slot ramCodeMin", [](DevKitInfo& i) { i.getSlots()[0].icInfo.ramCodeMin = 0; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.change);
        // Each row changes a fresh copy and compares it with another fresh one, so changes never
        // add up. Checking both operators keeps != the exact negation of ==.
        DevKitInfo changed = sampleInfo();
        row.apply(changed);
        EXPECT_EQ(changed == sampleInfo(), row.stillEqual);
        EXPECT_EQ(changed != sampleInfo(), !row.stillEqual);
    }
}

TEST(DevKitInfo, ApplicationModePrinter)
{
    EXPECT_EQ(toString(ApplicationMode_Haptic), "Haptic");
    EXPECT_EQ(toString(ApplicationMode_Audio), "Audio");
    EXPECT_EQ(toString(ApplicationMode_Storage), "Storage");
    EXPECT_EQ(toString(ApplicationMode_Other), "Other");
    // Values without a name print as Unknown followed by their number.
    EXPECT_EQ(toString(static_cast<ApplicationMode>(3)), "Unknown (3)");
    EXPECT_EQ(toString(static_cast<ApplicationMode>(0)), "Unknown (0)");
    // -1 prints as 65535, so the number is shown as an unsigned 16-bit value.
    EXPECT_EQ(toString(static_cast<ApplicationMode>(-1)), "Unknown (65535)");
}

TEST(DevKitInfo, SlotAndInfoPrinters)
{
    DevKitInfo info = sampleInfo();
    // Dropping C leaves two slots; family 9 has no name and prints as an empty family field.
    info.getSlots().resize(2);
    info.getSlots()[0].icInfo = Kyr::IcInfo::KYR3160_IC_INFO;
    info.getSlots()[1].icInfo.family = static_cast<Kyr::IcFamily>(9);

    // Through toString the flag prints as 0, while a stream set to boolalpha prints true, so the
    // slot printer follows the stream's flags. The voltage limits come from the slot's IC info.
    EXPECT_EQ(toString(info.getSlots()[0]),
              "family: KYR_KYR3160, name: A, isConnected: 0, chipId: 29520, vMinMilliVolt: 0, vMaxMilliVolt: 119994");
    std::ostringstream alpha;
    alpha << std::boolalpha << info.getSlots()[1];
    EXPECT_EQ(alpha.str(),
              "family: , name: B, isConnected: true, chipId: 29521, vMinMilliVolt: -95024, vMaxMilliVolt: 95024");

    // The slots follow the opening bracket, each led by a single space, with none before the
    // closing bracket; inside the info printer B's flag prints as 1.
    EXPECT_EQ(toString(info),
              "productName: KYR7350-KIT,bsp: PCB 0581, version: 1.4.0+0.c695acf, applicationMode: Audio, "
              "modeSupported: 3, slots: [ family: KYR_KYR3160, name: A, isConnected: 0, chipId: 29520, "
              "vMinMilliVolt: 0, vMaxMilliVolt: 119994 family: , name: B, isConnected: 1, chipId: 29521, "
              "vMinMilliVolt: -95024, vMaxMilliVolt: 95024]");
    // An empty info prints empty texts, mode 0 as Unknown (0), and an empty slot list.
    EXPECT_EQ(toString(DevKitInfo()),
              "productName: ,bsp: , version: , applicationMode: Unknown (0), modeSupported: 0, slots: []");

    // The kit's texts, with their control characters escaped.
    DevKitInfo hostile;
    // Control characters, the newline included, become a backslash, an x and two lowercase hex
    // digits; the printable text around them is kept.
    hostile.setVersion("1.0\x1b[2J");
    hostile.getSlots().resize(1);
    hostile.getSlots()[0].name = "A\nB\x07";
    EXPECT_EQ(toString(hostile),
              "productName: ,bsp: , version: 1.0\\x1b[2J, applicationMode: Unknown (0), modeSupported: 0, slots: [ "
              "family: , name: A\\x0aB\\x07, isConnected: 0, chipId: 0, vMinMilliVolt: 0, vMaxMilliVolt: 0]");
}

}  // namespace
