// The piezo range table and controller against a stack without a link: keys,
// the table's order and entry replacement, the read and write of the whole
// table in their exact bytes, the answers refused, and the kit's getter.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "client/controllers/PiezoController.h"
#include "client/devkit/DevKit.h"
#include "tests/support/FakeStacks.h"
#include "tests/support/TestHelpers.h"

namespace {

using test::Bytes;
using test::requestErrorOf;

using Entries = std::vector<std::pair<uint16_t, PiezoParams>>;

// Copies the table into a vector of key-params pairs, so comparisons check the iteration order as
// well as the content.
Entries entriesOf(const DkPiezoConfig& config)
{
    const auto& all = config.getAllPiezoConfigs();
    return Entries(all.begin(), all.end());
}

class PiezoControllerTest : public ::testing::Test {
protected:
    test::ScriptedDkStack stack;
    PiezoController controller{stack};
};

// --- the table ------------------------------------------------------------

TEST(DkPiezoConfigTest, KeysHoldTheSlotHighAndTheChannelLow)
{
    // The key is slot * 256 + channel, so 0x0102 is slot 1, channel 2, and each half covers the
    // full range 0 to 0xFF.
    EXPECT_EQ(DkPiezoConfig::getSlotID(0x0102), 1);
    EXPECT_EQ(DkPiezoConfig::getChannelID(0x0102), 2);
    EXPECT_EQ(DkPiezoConfig::getSlotID(0xFF00), 0xFF);
    EXPECT_EQ(DkPiezoConfig::getChannelID(0x00FF), 0xFF);

    DkPiezoConfig config;
    // Adding a new key returns true.
    EXPECT_TRUE(config.setPiezoConfig(1, 2, {1, 2, 3}));
    EXPECT_EQ(entriesOf(config), (Entries{{0x0102, {1, 2, 3}}}));
}

TEST(DkPiezoConfigTest, RunsBySlotThenChannelAndReplacesWholeEntries)
{
    DkPiezoConfig config;
    // The entries are added out of order, and (0,3) is set twice.
    config.setPiezoConfig(1, 0, {1, -10, 10});
    config.setPiezoConfig(0, 3, {2, -20, 20});
    config.setPiezoConfig(0, 1, {3, -30, 30});
    config.setPiezoConfig(0, 3, {9, -90, 90});
    // Iteration runs in ascending key order: 0x0001, then 0x0003, then 0x0100. The second set of
    // (0,3) replaced all three values rather than merging them.
    EXPECT_EQ(entriesOf(config), (Entries{{0x0001, {3, -30, 30}}, {0x0003, {9, -90, 90}}, {0x0100, {1, -10, 10}}}));
}

TEST(DkPiezoConfigTest, ReadingAMissingEntryAddsAnAllZeroOne)
{
    DkPiezoConfig config;
    config.setPiezoConfig(0, 0, {5, -1, 1});
    EXPECT_EQ(config.getPiezoConfig(0, 0), (PiezoParams{5, -1, 1}));
    // Reading a missing key inserts an entry with all three values zero. That entry then appears
    // in the table, so a read can grow it.
    EXPECT_EQ(config.getPiezoConfig(4, 4), (PiezoParams{0, 0, 0}));
    EXPECT_EQ(entriesOf(config), (Entries{{0x0000, {5, -1, 1}}, {0x0404, {0, 0, 0}}}));
}

// --- reading --------------------------------------------------------------

TEST_F(PiezoControllerTest, ReadSendsAnEmptyRequestAndDecodesEveryEntry)
{
    // The answer is a two-byte count followed by eleven-byte entries: slot, channel, one byte kept
    // as given, then a signed big-endian 32-bit minimum and maximum. For example, FF FF F4 48 is
    // -3000 and 00 00 0B B8 is 3000.
    stack.answer(CommandId_GetPiezoConfig, {0x00, 0x03,
                                            // slot 1, channel 0, opaque 0xAB, -3000, 3000
                                            0x01, 0x00, 0xAB, 0xFF, 0xFF, 0xF4, 0x48, 0x00, 0x00, 0x0B, 0xB8,
                                            // slot 0, channel 1, opaque 7, min > max kept as given
                                            0x00, 0x01, 0x07, 0x00, 0x00, 0x01, 0xF4, 0xFF, 0xFF, 0xFE, 0x0C,
                                            // slot 0xFF, channel 0xFE, extreme values
                                            0xFF, 0xFE, 0x00, 0x80, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF});
    const DkPiezoConfig config = controller.piezoGetRange();
    // The decoded table comes out in key order, not answer order, and a minimum above the maximum
    // is kept without checks.
    EXPECT_EQ(entriesOf(config), (Entries{{0x0001, {7, 500, -500}},
                                          {0x0100, {0xAB, -3000, 3000}},
                                          {0xFFFE, {0, INT32_MIN, INT32_MAX}}}));
    ASSERT_EQ(stack.sent().size(), 1u);
    EXPECT_EQ(stack.lastSent().id, CommandId_GetPiezoConfig);
    // A read request carries no payload.
    EXPECT_TRUE(stack.lastSent().payload.empty());
    EXPECT_EQ(stack.lastSent().timeout, std::nullopt);
}

TEST_F(PiezoControllerTest, ReadOfAnEmptyTableAndOfARepeatedOutput)
{
    // A count of zero decodes to an empty table and not an error.
    stack.answer(CommandId_GetPiezoConfig, {0x00, 0x00});
    EXPECT_TRUE(controller.piezoGetRange().getAllPiezoConfigs().empty());

    // The later entry of an output replaces the earlier one.
    stack.answer(CommandId_GetPiezoConfig, {0x00, 0x02,  //
                                            0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,
                                            0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04});
    // Two entries share key 0x0001, so the result has one entry, holding the second entry's
    // values.
    EXPECT_EQ(entriesOf(controller.piezoGetRange()), (Entries{{0x0001, {2, 3, 4}}}));
}

TEST_F(PiezoControllerTest, MalformedReadAnswersFailToDecode)
{
    // Each case breaks the rule that the count must match the entries exactly. Missing bytes and
    // leftover bytes are both refused.
    const std::pair<const char*, Bytes> cases[] = {
        {"empty", {}},
        {"short count", {0x00}},
        {"count beyond the entries", {0x00, 0x01}},
        {"short entry", {0x00, 0x01, 0x00, 0x01, 0x07, 0x00, 0x00, 0x01, 0xF4, 0x00, 0x00, 0x01}},
        {"byte left over", {0x00, 0x00, 0x00}},
        {"entry beyond the count",
         {0x00, 0x00, 0x00, 0x01, 0x07, 0x00, 0x00, 0x01, 0xF4, 0x00, 0x00, 0x01, 0xF4}},
    };
    for (const auto& [name, answer] : cases) {
        // Scripted anew on each pass, so every read decodes its own case's answer.
        stack.answer(CommandId_GetPiezoConfig, answer);
        EXPECT_EQ(requestErrorOf([&] { controller.piezoGetRange(); }), RequestError::DECODING_EXCEPTION) << name;
    }
}

// --- writing --------------------------------------------------------------

TEST_F(PiezoControllerTest, WriteSendsTheWholeTableInKeyOrder)
{
    DkPiezoConfig config;
    // Entries are inserted out of key order on purpose.
    config.setPiezoConfig(1, 0, {0x10, 1, 2});
    config.setPiezoConfig(0, 3, {0x20, -1, -2});
    config.setPiezoConfig(0, 1, {7, -3000, 3000});
    stack.answer(CommandId_SetPiezoConfig, {0x00});
    controller.piezoSetRange(config);

    ASSERT_EQ(stack.sent().size(), 1u);
    EXPECT_EQ(stack.lastSent().id, CommandId_SetPiezoConfig);
    EXPECT_EQ(stack.lastSent().timeout, std::nullopt);
    // The entries are sent in key order (0x0001, 0x0003, 0x0100), each as slot, channel, the
    // opaque byte, then min and max big-endian. For example, -1 is FF FF FF FF and -3000 is FF FF
    // F4 48.
    EXPECT_EQ(stack.lastSent().payload, (Bytes{0x00, 0x03,  //
                                               0x00, 0x01, 0x07, 0xFF, 0xFF, 0xF4, 0x48, 0x00, 0x00, 0x0B, 0xB8,
                                               0x00, 0x03, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,
                                               0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02}));
}

TEST_F(PiezoControllerTest, WritingAnEmptyTableSendsACountOfZero)
{
    stack.answer(CommandId_SetPiezoConfig, {0x5A});  // the byte carries nothing
    controller.piezoSetRange(DkPiezoConfig());
    EXPECT_EQ(stack.lastSent().payload, (Bytes{0x00, 0x00}));
}

TEST_F(PiezoControllerTest, WriteAnswerMustBeExactlyOneByte)
{
    // Both an empty answer and a two-byte answer are refused. Only a single byte is accepted, and
    // its value is ignored.
    for (const Bytes& answer : {Bytes{}, Bytes{0x00, 0x00}}) {
        stack.answer(CommandId_SetPiezoConfig, answer);
        EXPECT_EQ(requestErrorOf([&] { controller.piezoSetRange(DkPiezoConfig()); }),
                  RequestError::DECODING_EXCEPTION)
            << answer.size();
    }
}

TEST_F(PiezoControllerTest, KitFailuresReachTheCaller)
{
    // Ends the next request with the given status whatever its command, so the shared helper can
    // go through each kit failure and its mapped error.
    auto endWith = [this](DkRequest::Status status) { stack.endWith(status); };
    test::expectKitFailuresReachTheCaller(endWith, [this] { controller.piezoGetRange(); });
    test::expectKitFailuresReachTheCaller(endWith, [this] { controller.piezoSetRange(DkPiezoConfig()); });
}

TEST(PiezoControllerOfTheKit, IsMadeOnceAndSendsNothing)
{
    auto stack = std::make_shared<test::ScriptedDkStack>();
    DevKit kit(stack);
    // Getting the controller sends nothing to the kit, and a second call returns the same object.
    PiezoController* controller = kit.getPiezoController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(kit.getPiezoController(), controller);
    EXPECT_TRUE(stack->sent().empty());
}

}  // namespace
