// The kit-information answer in each of its layout versions, decoded through
// the controller and the program's own command checks.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "client/devkit/DevKitController.h"
#include "tests/support/FakeStacks.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

namespace {

using test::Bytes;

// Joins byte runs in order, so each answer reads left to right in the layout it builds.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}
// Big-endian, like every field of these answers: u16(35) gives 0x00, 0x23.
Bytes u16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
// u32(0x00020000) gives 0x00, 0x02, 0x00, 0x00.
Bytes u32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
// A 16-bit length, then the characters: str("1.3.0") gives 0x00, 0x05 and five bytes, and str("")
// gives just two zero bytes.
Bytes str(const std::string& s) { return cat({u16(uint16_t(s.size())), Bytes(s.begin(), s.end())}); }

// One slot as expected after decoding. channels stays 0 for layouts before 6, which carry no
// channel count.
struct ExpectedSlot {
    std::string name;
    bool connected;
    uint16_t chipId;
    uint8_t channels;
};

// icInfo is one value for all slots because the family comes from the product number. mode is 1 in
// every layout-3 row, and ramBufferSize stays 0 before layout 7.
struct Expected {
    std::string product;
    std::string bsp;
    std::string version;
    Kyr::IcInfo icInfo;  // of every slot
    std::vector<ExpectedSlot> slots;
    int mode;
    std::vector<ApplicationMode> modesSupported;
    uint32_t ramBufferSize;
};

struct DecodeCase {
    const char* name;
    // The whole scripted answer, starting with the layout version byte.
    Bytes answer;
    std::optional<Expected> expected;  // unset: the answer fails with DECODING_EXCEPTION
};

// The IcInfo expected when the product maps to no known family.
constexpr Kyr::IcInfo kUnknownIc{Kyr::IcFamily::UNKNOWN, 0, 0, 0, 0, 0, 0};
const Kyr::IcInfo& kIc3160 = Kyr::IcInfo::KYR3160_IC_INFO;
const Kyr::IcInfo& kIc0482 = Kyr::IcInfo::KYR0482_IC_INFO;
const Kyr::IcInfo& kIc7350 = Kyr::IcInfo::KYR7350_IC_INFO;

// Layout 3 carries no mode words and decodes with kHaptic. From layout 4 on, the supported-mode
// word 0x0001 gives kHaptic and 0x0003 gives kHapticAndAudio.
const std::vector<ApplicationMode> kNoMode{};
const std::vector<ApplicationMode> kHaptic{ApplicationMode_Haptic};
const std::vector<ApplicationMode> kHapticAndAudio{ApplicationMode_Haptic, ApplicationMode_Audio};

// A slot record of layouts 3 and 4: name, connected flag, chip id.
Bytes slot3(const std::string& name, bool connected, uint16_t chip)
{
    return cat({str(name), {uint8_t(connected)}, u16(chip)});
}
// Layout 5 adds two signed 32-bit values, layout 6 the channel count.
Bytes slot5(const std::string& name, bool connected, uint16_t chip)
{
    // The skipped values are 0xFFFFFFFF and 0x7FFFFFFF, so the decoded slot must not depend on
    // them.
    return cat({slot3(name, connected, chip), u32(0xFFFFFFFF), u32(0x7FFFFFFF)});
}
Bytes slot6(const std::string& name, bool connected, uint16_t chip, uint8_t channels)
{
    return cat({slot5(name, connected, chip), {channels}});
}

// Layouts 6 and later share this body: product 35, two slots with channel counts 2 and 1, firmware
// "1.3.0", mode 1 and supported-mode word 0x0003. Later layouts only append the buffer size.
const Bytes kV6Body = cat({u16(35), u16(2), slot6("S0", true, 0x7350, 2), slot6("S1", false, 0, 1), str("1.3.0"),
                           u16(1), u16(0x0003)});

// Trailing-byte rows show the answer must be used up exactly, and a slot count of 0xFFFF with one
// record runs short. Layout 7 reads a 16-bit buffer size and 8 or later a 32-bit one, so the other
// width leaves two bytes over or runs two short. Versions 0 and 2 read nothing after the version
// byte.
const DecodeCase kCases[] = {
    {"Version2Alone", {0x02}, Expected{"", "", "", {}, {}, 0, kNoMode, 0}},
    {"Version0Alone", {0x00}, Expected{"", "", "", {}, {}, 0, kNoMode, 0}},
    {"Version2WithTrailingByte", {0x02, 0x00}, std::nullopt},
    {"EmptyAnswer", {}, std::nullopt},
    {"Version3Product24",
     cat({{3}, u16(24), u16(1), slot3("IC0", true, 0x3160), str("0.9.1")}),
     Expected{"KYR3160-KIT Rev C", "PCB 0561", "0.9.1", kIc3160, {{"IC0", true, 0x3160, 0}}, 1, kHaptic, 0}},
    {"Version3UnknownProduct",
     cat({{3}, u16(1000), u16(2), slot3("A", true, 1), slot3("B", false, 2), str("v")}),
     Expected{"Unknown-1000", "Unknown-1000", "v", kUnknownIc, {{"A", true, 1, 0}, {"B", false, 2, 0}}, 1,
              kHaptic, 0}},
    {"Version3Product5WithEmptyName",
     cat({{3}, u16(5), u16(1), slot3("A", false, 0), str("")}),
     Expected{"", "PCB 0512", "", kUnknownIc, {{"A", false, 0, 0}}, 1, kHaptic, 0}},
    {"Version3MissingFirmwareVersion", cat({{3}, u16(24), u16(1), slot3("IC0", true, 0x3160)}), std::nullopt},
    {"Version3SlotCountBeyondAnswer", cat({{3}, u16(24), u16(0xFFFF), slot3("IC0", true, 1), str("x")}),
     std::nullopt},
    {"Version4ReadsModes",
     cat({{4}, u16(6), u16(1), slot3("M", true, 0x0482), str("1.0.0"), u16(2), u16(0x0003)}),
     Expected{"KYR0482-KIT", "PCB 0514", "1.0.0", kIc0482, {{"M", true, 0x0482, 0}}, 2, kHapticAndAudio, 0}},
    {"Version4MissingSupportedModes", cat({{4}, u16(6), u16(0), str("1.0.0"), u16(2)}), std::nullopt},
    {"Version5SkipsTwoValuesPerSlot",
     cat({{5}, u16(32), u16(1), slot5("S", true, 0x7350), str("1.1.0"), u16(1), u16(0x0001)}),
     Expected{"KYR7350-KIT", "PCB 0566 B1", "1.1.0", kIc7350, {{"S", true, 0x7350, 0}}, 1, kHaptic, 0}},
    {"Version6ReadsChannelsButNoBufferSize", cat({{6}, kV6Body}),
     Expected{"KYR7350-KIT", "PCB 0581", "1.3.0", kIc7350, {{"S0", true, 0x7350, 2}, {"S1", false, 0, 1}}, 1,
              kHapticAndAudio, 0}},
    {"Version6WithTrailingByte", cat({{6}, kV6Body, {0x00}}), std::nullopt},
    {"Version7Reads16BitBufferSize", cat({{7}, kV6Body, u16(0xFFFF)}),
     Expected{"KYR7350-KIT", "PCB 0581", "1.3.0", kIc7350, {{"S0", true, 0x7350, 2}, {"S1", false, 0, 1}}, 1,
              kHapticAndAudio, 0xFFFF}},
    {"Version7With32BitBufferSize", cat({{7}, kV6Body, u32(0x00020000)}), std::nullopt},
    {"Version8Reads32BitBufferSize", cat({{8}, kV6Body, u32(0x00020000)}),
     Expected{"KYR7350-KIT", "PCB 0581", "1.3.0", kIc7350, {{"S0", true, 0x7350, 2}, {"S1", false, 0, 1}}, 1,
              kHapticAndAudio, 0x00020000}},
    {"Version8With16BitBufferSize", cat({{8}, kV6Body, u16(0x1000)}), std::nullopt},
    {"LaterVersionsReadLikeVersion8", cat({{42}, kV6Body, u32(7)}),
     Expected{"KYR7350-KIT", "PCB 0581", "1.3.0", kIc7350, {{"S0", true, 0x7350, 2}, {"S1", false, 0, 1}}, 1,
              kHapticAndAudio, 7}},
};

// Compares field by field, so a failure names the field that differs.
void expectIcInfo(const Kyr::IcInfo& actual, const Kyr::IcInfo& expected)
{
    EXPECT_EQ(actual.family, expected.family);
    EXPECT_EQ(actual.vMinMilliVolt, expected.vMinMilliVolt);
    EXPECT_EQ(actual.vMaxMilliVolt, expected.vMaxMilliVolt);
    EXPECT_EQ(actual.ramSize, expected.ramSize);
    EXPECT_EQ(actual.ramCodeMax, expected.ramCodeMax);
    EXPECT_EQ(actual.ramCodeMin, expected.ramCodeMin);
    EXPECT_EQ(actual.ramCodeMask, expected.ramCodeMask);
}

class DevKitInfoDecodeTest : public ::testing::TestWithParam<DecodeCase> {
protected:
    test::ScriptedDkStack stack;
    // stack is declared first, so it is built before the controller and outlives it.
    DevKitController controller{stack};
};

TEST_P(DevKitInfoDecodeTest, Decodes)
{
    const DecodeCase& c = GetParam();
    stack.answer(c.answer);
    if (!c.expected) {
        // Failing rows stop here; only the kind of error is checked.
        EXPECT_EQ(test::requestErrorOf([&] { controller.getDevKitInfo(); }), RequestError::DECODING_EXCEPTION);
        return;
    }
    const Expected& want = *c.expected;
    std::shared_ptr<const DevKitInfo> info = controller.getDevKitInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->getProductName(), want.product);
    EXPECT_EQ(info->getBSP(), want.bsp);
    EXPECT_EQ(info->getVersion(), want.version);
    EXPECT_EQ(info->getApplicationMode(), want.mode);
    EXPECT_EQ(info->ramBufferSize, want.ramBufferSize);
    // ASSERT keeps the slot loop from indexing past a short slot list.
    ASSERT_EQ(info->getNbSlot(), want.slots.size());
    for (size_t i = 0; i < want.slots.size(); ++i) {
        SCOPED_TRACE("slot " + std::to_string(i));
        const DevKitInfo::SlotInfo& slot = info->getSlots()[i];
        // Slot ids are each record's position in the answer, since no record carries an id.
        EXPECT_EQ(slot.id, i);
        EXPECT_EQ(slot.name, want.slots[i].name);
        EXPECT_EQ(slot.isConnected, want.slots[i].connected);
        EXPECT_EQ(slot.chipId, want.slots[i].chipId);
        EXPECT_EQ(slot.channelCount, want.slots[i].channels);
        // Every slot is checked against the same IcInfo whatever its chip id, e.g. both the 0x7350
        // slot and the chip-0 slot of layout 6 get kIc7350.
        expectIcInfo(slot.getIcInfo(), want.icInfo);
    }
    EXPECT_EQ(info->getModeSupported(), want.modesSupported);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DevKitInfoDecodeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DevKitInfoRequest, AsksEveryTimeWithoutPayloadAndDefaultTimeout)
{
    test::ScriptedDkStack stack;
    DevKitController controller(stack);
    // One scripted answer serves both requests.
    stack.answer({0x02});
    auto first = controller.getDevKitInfo();
    auto second = controller.getDevKitInfo();
    // Different pointers show the info is decoded anew for each call rather than cached.
    EXPECT_NE(first, second);
    ASSERT_EQ(stack.sent().size(), 2u);
    for (const test::SentRequest& sent : stack.sent()) {
        EXPECT_EQ(sent.id, CommandId_GetDevKitInfo);
        EXPECT_TRUE(sent.payload.empty());
        EXPECT_EQ(sent.timeout, std::nullopt);
    }
}

// The family comes from the product name once per answer, not per slot.
TEST(DevKitInfoRequest, UnknownProductNameLogsOneErrorPerAnswer)
{
    struct Row {
        uint16_t product;
        const char* line;
    };
    // Product 1000 is missing from the table, 5 has an empty name and 9 a name with no family.
    // Each logs exactly one error line, although the answer holds three slots.
    for (const Row& row : {Row{1000, "Unknown product name: Unknown-1000"}, Row{5, "Unknown product name: "},
                           Row{9, "Unknown product name: Manufacturing Board"}}) {
        SCOPED_TRACE(row.product);
        test::ScriptedDkStack stack;
        DevKitController controller(stack);
        stack.answer(cat({{3}, u16(row.product), u16(3), slot3("A", true, 1), slot3("B", true, 2),
                          slot3("C", false, 0), str("1")}));
        test::LogCapture logs;
        controller.getDevKitInfo();
        EXPECT_EQ(logs.count(row.line), 1u);
        // One line in all, so nothing else is logged while the answer is decoded.
        EXPECT_EQ(logs.lines().size(), 1u);
        EXPECT_EQ(logs.lines()[0].level, spdlog::level::err);
    }
}

// Every known product: its two texts and the family its name names.
TEST(DevKitInfoRequest, ProductTableFamilies)
{
    struct Row {
        uint16_t product;
        std::string name;
        std::string bsp;
        Kyr::IcFamily family;
    };
    // In these rows the family follows the name. Names holding KYR0482, KYR3160 or KYR7350 get
    // that family; all others, KYR7310 and KYR3170 included, get UNKNOWN.
    const Row rows[] = {
        {5, "", "PCB 0512", Kyr::IcFamily::UNKNOWN},
        {6, "KYR0482-KIT", "PCB 0514", Kyr::IcFamily::KYR_KYR0482},
        {9, "Manufacturing Board", "PCB Manufacturing test", Kyr::IcFamily::UNKNOWN},
        {16, "HTOL Monitor KYR0482", "PCB HTOL LB07", Kyr::IcFamily::KYR_KYR0482},
        {17, "HTOL Monitor KYR7310", "PCB HTOL LB06", Kyr::IcFamily::UNKNOWN},
        {20, "KYR7310-KIT", "PCB 0548 B1", Kyr::IcFamily::UNKNOWN},
        {21, "KYR0482-KIT-ST Rev F", "PCB 0574 B1", Kyr::IcFamily::KYR_KYR0482},
        {22, "KYR7310-KIT", "PCB 0548 B2", Kyr::IcFamily::UNKNOWN},
        {23, "Manufacturing Board for PCB 0548", "PCB 0536", Kyr::IcFamily::UNKNOWN},
        {24, "KYR3160-KIT Rev C", "PCB 0561", Kyr::IcFamily::KYR_KYR3160},
        {25, "HTOL board for KYR3160", "PCB 0553", Kyr::IcFamily::KYR_KYR3160},
        {32, "KYR7350-KIT", "PCB 0566 B1", Kyr::IcFamily::KYR_KYR7350},
        {33, "HTOL with Nucleo H7", "PCB H7", Kyr::IcFamily::UNKNOWN},
        {34, "KYR0482-KIT_SLIDER_DEMO", "PCB 0574 Slider", Kyr::IcFamily::KYR_KYR0482},
        {35, "KYR7350-KIT", "PCB 0581", Kyr::IcFamily::KYR_KYR7350},
        {36, "KYR3170 - Validation Prototype", "STM32U5 Nucleo", Kyr::IcFamily::UNKNOWN},
        {37, "KYR7350-KIT_SLIDER_DEMO", "PCB 0581 Slider", Kyr::IcFamily::KYR_KYR7350},
        {38, "KYR7350-KIT_SLIDER_DEMO", "PCB 0593 Slider", Kyr::IcFamily::KYR_KYR7350},
        {39, "", "", Kyr::IcFamily::UNKNOWN},
    };
    test::LogCapture logs;  // keeps the expected error lines out of the test output
    // Fails when a product is added to or dropped from the table without a matching row here.
    ASSERT_EQ(DevKitController::productTable().size(), std::size(rows));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.product);
        test::ScriptedDkStack stack;
        DevKitController controller(stack);
        // One slot with chip id 1 is enough, since the family is taken from the product number and
        // not from the chip.
        stack.answer(cat({{3}, u16(row.product), u16(1), slot3("A", true, 1), str("1")}));
        auto info = controller.getDevKitInfo();
        EXPECT_EQ(info->getProductName(), row.name);
        EXPECT_EQ(info->getBSP(), row.bsp);
        EXPECT_EQ(info->getSlots().at(0).icInfo.family, row.family);
    }
    // A direct lookup shows the table maps a product number to a tuple of its name and board text.
    EXPECT_EQ(DevKitController::productTable().at(36),
              std::make_tuple(std::string("KYR3170 - Validation Prototype"), std::string("STM32U5 Nucleo")));
}

}  // namespace
