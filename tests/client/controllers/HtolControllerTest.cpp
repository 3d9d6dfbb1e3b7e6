// The HTOL controller against a stack without a link: the exact request
// bytes and timeouts, the decoding of each answer, the answers it refuses,
// and the kit object's getter.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "client/controllers/HtolController.h"
#include "client/devkit/DevKit.h"
#include "tests/support/FakeStacks.h"
#include "tests/support/TestHelpers.h"

namespace {

using test::Bytes;
using test::requestErrorOf;
using State = HtolController::IcState;

// Each test gets a fresh scripted stack and an HtolController bound to it.
class HtolControllerTest : public ::testing::Test {
protected:
    test::ScriptedDkStack stack;
    HtolController controller{stack};
};

// --- what each operation sends -------------------------------------------

struct RequestCase {
    // Also serves as the generated test name.
    const char* name;
    std::function<void(HtolController&)> call;
    DkCommandId id;
    Bytes request;
    Bytes answer;  // the smallest answer the operation accepts
    // The timeout the controller must pass. Only driver init sets its own 5000 ms; nullopt means
    // the link's default.
    std::optional<std::chrono::milliseconds> timeout;
};

// driverInit sends a 16-bit count and one byte per IC, or an empty payload for all ICs. getResult
// sends the IC index as one byte. icReset sends its argument as two bytes, high byte first.
// setState sends amplitude and frequency as 32-bit values, the sample count as 16 bits, then four
// 32-bit fields, and last a 16-bit state count with one byte per state.
const RequestCase kRequests[] = {
    {"InitAllIsAnEmptyPayload", [](HtolController& c) { c.driverInit({}); }, CommandId_HtolDriverInit, {},
     {0x00, 0x00}, std::chrono::milliseconds(5000)},
    {"InitListedInOrder", [](HtolController& c) { c.driverInit({2, 5}); }, CommandId_HtolDriverInit,
     {0x00, 0x02, 0x02, 0x05}, {0x00, 0x00}, std::chrono::milliseconds(5000)},
    {"GetResult", [](HtolController& c) { c.getResult(7); }, CommandId_HtolGetResult, {0x07},
     Bytes(14, 0x00), std::nullopt},
    {"Temperature", [](HtolController& c) { c.getTemperature(); }, CommandId_HtolTemperature, {},
     {0x00, 0x00, 0x00, 0x00}, std::nullopt},
    {"SetState",
     [](HtolController& c) { c.setState({State::IcState_Sense, State::IcState_Play}, 500, 170000, 500, 10000, 0, 0, 0); },
     CommandId_HtolSetState,
     {0x00, 0x00, 0x01, 0xF4,  // amplitude 500 mV
      0x00, 0x02, 0x98, 0x10,  // 170000 mHz
      0x01, 0xF4,              // 500 samples
      0x00, 0x00, 0x27, 0x10,  // timeout 10000 ms
      0x00, 0x00, 0x00, 0x00,  // sense
      0x00, 0x00, 0x00, 0x00,  // play
      0x00, 0x00, 0x00, 0x00,  // idle
      0x00, 0x02, 0x01, 0x02},
     {0x00, 0x02, 0x01, 0x01}, std::nullopt},
    {"SetStateEveryFieldInPlace",
     [](HtolController& c) {
         // Every argument has distinct bytes, so a field written in the wrong place or width shows
         // in the payload: -2 becomes the two's complement FF FF FF FE, the 16-bit sample count is
         // BE EF, and the single state ends the payload after the count 00 01.
         c.setState({State::IcState_Sleep}, -2, 0xA1B2C3D4, 0xBEEF, 0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);
     },
     CommandId_HtolSetState,
     {0xFF, 0xFF, 0xFF, 0xFE, 0xA1, 0xB2, 0xC3, 0xD4, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
      0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x00, 0x01, 0x03},
     {0x00, 0x01, 0x00}, std::nullopt},
    {"IcReset", [](HtolController& c) { c.icReset(0x0102); }, CommandId_HtolIcReset, {0x01, 0x02}, {0x01},
     std::nullopt},
};

// Joins the shared fixture with the case parameter, so each case gets its own stack.
class HtolRequestTest : public HtolControllerTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(HtolRequestTest, SendsOneRequestWithTheExactPayloadAndTimeout)
{
    const RequestCase& c = GetParam();
    stack.answer(c.id, c.answer);
    // nullopt means the call raised no RequestError, even with the smallest answer it accepts.
    EXPECT_EQ(requestErrorOf([&] { c.call(controller); }), std::nullopt);
    ASSERT_EQ(stack.sent().size(), 1u);
    const test::SentRequest sent = stack.lastSent();
    EXPECT_EQ(sent.id, c.id);
    EXPECT_EQ(sent.payload, c.request);
    EXPECT_EQ(sent.timeout, c.timeout);
    // None of these operations tells the stack to expect the link to drop.
    EXPECT_FALSE(sent.disconnectExpected);
}

TEST_P(HtolRequestTest, KitFailuresReachTheCaller)
{
    const RequestCase& c = GetParam();
    test::expectKitFailuresReachTheCaller(stack, c.id, [&] { c.call(controller); });
}

// gtest builds each test name from the case name, so names must stay unique and contain only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Operations, HtolRequestTest, ::testing::ValuesIn(kRequests),
                         [](const auto& info) { return std::string(info.param.name); });

// --- malformed answers ----------------------------------------------------

struct MalformedCase {
    const char* name;
    std::function<void(HtolController&)> call;
    DkCommandId id;
    Bytes answer;
};

// Shared calls for the malformed cases; in each case only the answer breaks a rule.
const auto kInitAll = [](HtolController& c) { c.driverInit({}); };
const auto kResultOf0 = [](HtolController& c) { c.getResult(0); };
const auto kTwoStates = [](HtolController& c) {
    c.setState({State::IcState_Idle, State::IcState_Play}, 0, 0, 0, 0, 0, 0, 0);
};

// Each answer breaks one rule of its format. A driver init entry is an index, an active flag, a
// 16-bit ESN length and the ESN, plus a 16-bit error length and text only when inactive. A result
// needs exactly 14 bytes plus four per sample. A temperature needs exactly four bytes. Set-state
// needs a 16-bit count equal to the number of requested states, then that many flags. IC reset
// needs exactly one byte.
const MalformedCase kMalformed[] = {
    {"InitEmpty", kInitAll, CommandId_HtolDriverInit, {}},
    {"InitCountBeyondEntries", kInitAll, CommandId_HtolDriverInit, {0x00, 0x01}},
    // An inactive entry must carry an error text, even an empty one.
    {"InitInactiveWithoutErrorLength", kInitAll, CommandId_HtolDriverInit,
     {0x00, 0x01, 0x03, 0x00, 0x00, 0x01, 'A'}},
    {"InitActiveWithAnErrorText", kInitAll, CommandId_HtolDriverInit,
     {0x00, 0x01, 0x03, 0x01, 0x00, 0x01, 'A', 0x00, 0x00}},
    {"InitEsnShorterThanItsLength", kInitAll, CommandId_HtolDriverInit, {0x00, 0x01, 0x03, 0x01, 0x00, 0x04, 'A'}},
    {"ResultShort", kResultOf0, CommandId_HtolGetResult, Bytes(13, 0x00)},
    {"ResultWithoutSensingTime", kResultOf0, CommandId_HtolGetResult,
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0xFF, 0x38, 0x00, 0x10}},
    {"ResultSampleCountBeyondSamples", kResultOf0, CommandId_HtolGetResult,
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0xFF, 0x38, 0x00, 0x10, 0x00, 0x05}},
    {"ResultByteLeftOver", kResultOf0, CommandId_HtolGetResult, Bytes(15, 0x00)},
    {"TemperatureShort", [](HtolController& c) { c.getTemperature(); }, CommandId_HtolTemperature,
     {0x00, 0x00, 0x5B}},
    {"TemperatureFiveBytes", [](HtolController& c) { c.getTemperature(); }, CommandId_HtolTemperature,
     {0x00, 0x00, 0x5B, 0xCC, 0x00}},
    {"SetStateFewerFlagsThanStates", kTwoStates, CommandId_HtolSetState, {0x00, 0x01, 0x01}},
    {"SetStateMoreFlagsThanStates", kTwoStates, CommandId_HtolSetState, {0x00, 0x03, 0x01, 0x01, 0x01}},
    {"SetStateFlagsMissing", kTwoStates, CommandId_HtolSetState, {0x00, 0x02, 0x01}},
    {"SetStateFlagLeftOver", kTwoStates, CommandId_HtolSetState, {0x00, 0x02, 0x01, 0x01, 0x01}},
    {"IcResetEmpty", [](HtolController& c) { c.icReset(0); }, CommandId_HtolIcReset, {}},
    {"IcResetTwoBytes", [](HtolController& c) { c.icReset(0); }, CommandId_HtolIcReset, {0x01, 0x00}},
};

class HtolMalformedAnswerTest : public HtolControllerTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(HtolMalformedAnswerTest, FailsToDecode)
{
    const MalformedCase& c = GetParam();
    stack.answer(c.id, c.answer);
    EXPECT_EQ(requestErrorOf([&] { c.call(controller); }), RequestError::DECODING_EXCEPTION);
}

INSTANTIATE_TEST_SUITE_P(Answers, HtolMalformedAnswerTest, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

// --- decoding -------------------------------------------------------------

TEST_F(HtolControllerTest, InitResultsInTheKitsOrderWithErrorsOnlyForInactiveIcs)
{
    // Results keep the kit's order and its duplicates, unlike GPIO pins. The error field follows
    // only inactive entries, and the ESN may be empty.
    stack.answer(CommandId_HtolDriverInit, {0x00, 0x04,
                                            // IC 9, active, ESN "E12": no error field
                                            0x09, 0x01, 0x00, 0x03, 'E', '1', '2',
                                            // IC 1, inactive (any non-zero is active, 0 is not),
                                            // empty ESN, error "no ack"
                                            0x01, 0x00, 0x00, 0x00, 0x00, 0x06, 'n', 'o', ' ', 'a', 'c', 'k',
                                            // IC 1 again, active flag 0x02, empty ESN
                                            0x01, 0x02, 0x00, 0x00,
                                            // IC 4, inactive with an empty error text
                                            0x04, 0x00, 0x00, 0x01, 'Z', 0x00, 0x00});
    // The empty list asks for all ICs; which ICs appear comes from the answer alone.
    const auto results = controller.driverInit({});
    ASSERT_EQ(results.size(), 4u);
    const struct {
        bool active;
        uint8_t index;
        const char* esn;
        const char* error;
    } expected[] = {{true, 9, "E12", ""}, {false, 1, "", "no ack"}, {true, 1, "", ""}, {false, 4, "Z", ""}};
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].active, expected[i].active) << i;
        EXPECT_EQ(results[i].icIndex, expected[i].index) << i;
        EXPECT_EQ(results[i].esn, expected[i].esn) << i;
        EXPECT_EQ(results[i].error, expected[i].error) << i;
    }
}

TEST_F(HtolControllerTest, InitWithNoEntriesGivesNoResults)
{
    stack.answer(CommandId_HtolDriverInit, {0x00, 0x00});
    // The requested indexes add no entries: a zero count gives no results.
    EXPECT_TRUE(controller.driverInit({1, 2}).empty());
}

TEST_F(HtolControllerTest, ResultFieldsSignedValuesAndSamplesInOrder)
{
    // All fields are big-endian: 16-bit statuses and play time, a signed 32-bit offset and a
    // 16-bit sample count. Each sample is a signed 16-bit value and an unsigned 16-bit time delta,
    // and the sensing time comes last.
    stack.answer(CommandId_HtolGetResult, {0x12, 0x34,              // IC status
                                           0x80, 0x01,              // interrupt status
                                           0x00, 0xC8,              // play time 200
                                           0xFF, 0xFF, 0xFF, 0x9C,  // offset -100
                                           0x00, 0x03,              // three samples
                                           0xFF, 0x38, 0x00, 0x0A,  // -200, 10 µs
                                           0x7F, 0xFF, 0xFF, 0xFF,  // 32767, 65535 µs
                                           0x80, 0x00, 0x00, 0x00,  // -32768, 0 µs
                                           0x01, 0x2C});            // sensing time 300
    const HtolGetResponse result = controller.getResult(1);
    EXPECT_EQ(result.icStatus, 0x1234);
    EXPECT_EQ(result.interruptStatus, 0x8001);
    EXPECT_EQ(result.playTime, 200);
    EXPECT_EQ(result.sensingTime, 300);
    EXPECT_EQ(result.dataOffsetMv, -100);
    EXPECT_EQ(result.dataArray, (std::vector<int16_t>{-200, 32767, -32768}));
    // 0x8000 as a value decodes to -32768, while 0xFFFF as a delta decodes to 65535, so values and
    // deltas differ in sign.
    EXPECT_EQ(result.timeDeltaArray, (std::vector<uint16_t>{10, 65535, 0}));
}

TEST_F(HtolControllerTest, ResultWithoutSamples)
{
    // With a count of 0, the sensing time follows the count directly.
    stack.answer(CommandId_HtolGetResult, {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00,
                                           0x00, 0x05});
    const HtolGetResponse result = controller.getResult(0);
    EXPECT_EQ(result.sensingTime, 5);
    EXPECT_EQ(result.dataOffsetMv, 4);
    EXPECT_TRUE(result.dataArray.empty());
    EXPECT_TRUE(result.timeDeltaArray.empty());
}

TEST_F(HtolControllerTest, TemperatureFromThousandthsOfADegree)
{
    // The kit sends a signed 32-bit count of thousandths of a degree: 0x631F = 25375 gives 25.375,
    // and 0xFFFFFA24 = -1500 gives -1.5. Every expected value is exact in float, so EXPECT_EQ can
    // compare them.
    const std::pair<Bytes, float> cases[] = {
        {{0x00, 0x00, 0x63, 0x1F}, 25.375f},
        {{0xFF, 0xFF, 0xFA, 0x24}, -1.5f},
        {{0x00, 0x00, 0x00, 0x00}, 0.0f},
        {{0x00, 0x00, 0x5B, 0xCC}, 23.5f},
    };
    for (const auto& [answer, degrees] : cases) {
        stack.answer(CommandId_HtolTemperature, answer);
        EXPECT_EQ(controller.getTemperature(), degrees);
    }
}

TEST_F(HtolControllerTest, SetStateFlagsInOrderAnyNonZeroByteIsSuccess)
{
    // Flags keep the order of the requested states; 0x00 is failure and 0x05 counts as success.
    stack.answer(CommandId_HtolSetState, {0x00, 0x03, 0x00, 0x05, 0x01});
    EXPECT_EQ(controller.setState({State::IcState_Idle, State::IcState_Sense, State::IcState_Play}, 0, 0, 0, 0, 0, 0,
                                  0),
              (std::vector<bool>{false, true, true}));
}

TEST_F(HtolControllerTest, IcResetReportsTheKitsByte)
{
    // icReset returns whether the kit's byte is non-zero.
    const std::pair<uint8_t, bool> cases[] = {{0x00, false}, {0x01, true}, {0x02, true}};
    for (const auto& [answer, reinitialised] : cases) {
        stack.answer(CommandId_HtolIcReset, {answer});
        EXPECT_EQ(controller.icReset(3), reinitialised) << int{answer};
    }
}

TEST(HtolControllerOfTheKit, IsMadeOnceAndSendsNothing)
{
    // The kit shares ownership of the stack, and the test keeps it to inspect what was sent.
    auto stack = std::make_shared<test::ScriptedDkStack>();
    DevKit kit(stack);
    HtolController* controller = kit.getHtolController();
    ASSERT_NE(controller, nullptr);
    // A second call returns the same controller, so the kit creates it once and keeps it.
    EXPECT_EQ(kit.getHtolController(), controller);
    // Creating the controller sends no request.
    EXPECT_TRUE(stack->sent().empty());
}

}  // namespace
