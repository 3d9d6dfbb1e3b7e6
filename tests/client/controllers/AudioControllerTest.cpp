// The audio-mode controller against a stack without a link: records read and
// written in the kit's two layouts, and the answers it refuses.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "client/controllers/AudioController.h"
#include "tests/support/FakeStacks.h"
#include "tests/support/TestHelpers.h"

namespace {

using test::Bytes;
using test::requestErrorOf;
using Records = std::vector<AudioModeConfig>;

// Each test gets a fresh scripted stack and a controller bound to it, so answers scripted and
// requests recorded in one test never reach another.
class AudioControllerTest : public ::testing::Test {
protected:
    test::ScriptedDkStack stack;
    // Declared after `stack`, so member initialization order makes the stack exist before the
    // controller is given it.
    AudioController controller{stack};
};

// One list of records in both layouts: as the kit answers a read (the mode
// number) and as a write sends it (1 for mode 3, else 0).
struct RoundTrip {
    const char* name;
    Records records;
    Bytes readAnswer;
    Bytes writeRequest;
};

// Trace of "one record with a pair": the read answer is the count 0x00 0x01, then id 0x02, mode
// 0x03, pair count 0x00 0x01 and the pair 0x05 with flag 0x01. The write request is the same bytes
// except that the mode byte becomes 0x01.
const RoundTrip kRoundTrips[] = {
    {"empty", {}, {0x00, 0x00}, {0x00, 0x00}},
    {"one record with a pair",
     {{2, AudioMode::Mode3, {{5, true}}}},
     {0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x05, 0x01},
     {0x00, 0x01, 0x02, 0x01, 0x00, 0x01, 0x05, 0x01}},
    // Each record says for itself whether it is in mode 3: the one after a
    // mode-3 record does not inherit it.
    {"mode 3 between others",
     {{0, AudioMode::Mode1, {}}, {1, AudioMode::Mode3, {{7, false}}}, {2, AudioMode::Mode2, {}}},
     {0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x01, 0x03, 0x00, 0x01, 0x07, 0x00, 0x02, 0x02, 0x00, 0x00},
     {0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x01, 0x07, 0x00, 0x02, 0x00, 0x00, 0x00}},
    {"mode 3 last",
     {{9, AudioMode::Mode2, {{1, true}, {2, false}}}, {0xFF, AudioMode::Mode3, {}}},
     {0x00, 0x02, 0x09, 0x02, 0x00, 0x02, 0x01, 0x01, 0x02, 0x00, 0xFF, 0x03, 0x00, 0x00},
     {0x00, 0x02, 0x09, 0x00, 0x00, 0x02, 0x01, 0x01, 0x02, 0x00, 0xFF, 0x01, 0x00, 0x00}},
};

class AudioRoundTripTest : public AudioControllerTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(AudioRoundTripTest, ReadDecodesTheRecords)
{
    // The scripted answer belongs to the get command only, so the check on `sent()` also shows
    // that one read makes exactly one request, with an empty payload.
    stack.answer(CommandId_GetAudioModeConfig, GetParam().readAnswer);
    EXPECT_EQ(controller.getAudioModeChannelConfig(), GetParam().records);
    ASSERT_EQ(stack.sent().size(), 1u);
    EXPECT_EQ(stack.lastSent().id, CommandId_GetAudioModeConfig);
    EXPECT_TRUE(stack.lastSent().payload.empty());
}

TEST_P(AudioRoundTripTest, WriteEncodesTheRecords)
{
    // A single 0x00 byte is the answer the write accepts; other lengths fail in
    // WriteAnswerMustBeExactlyOneByte.
    stack.answer(CommandId_SetAudioModeConfig, {0x00});
    EXPECT_TRUE(controller.setAudioModeChannelConfig(GetParam().records));
    ASSERT_EQ(stack.sent().size(), 1u);
    EXPECT_EQ(stack.lastSent().id, CommandId_SetAudioModeConfig);
    EXPECT_EQ(stack.lastSent().payload, GetParam().writeRequest);
}

// Test names may not contain spaces, so each case name is used without them, for example "mode 3
// last" becomes "mode3last".
INSTANTIATE_TEST_SUITE_P(Records, AudioRoundTripTest, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::erase(name, ' ');
                             return name;
                         });

TEST_F(AudioControllerTest, AnyNonZeroFlagByteReadsAsTrue)
{
    // The flag byte of pair 8 is 0x02, yet it decodes as true. The mode byte 0x01 decodes as
    // Mode1.
    stack.answer(CommandId_GetAudioModeConfig, {0x00, 0x01, 0x04, 0x01, 0x00, 0x02, 0x08, 0x02, 0x09, 0x00});
    const Records expected{{4, AudioMode::Mode1, {{8, true}, {9, false}}}};
    EXPECT_EQ(controller.getAudioModeChannelConfig(), expected);
}

TEST_F(AudioControllerTest, MalformedReadAnswersFailToDecode)
{
    // The first three cases carry a mode byte outside 1 to 3. The rest have byte counts that
    // disagree with the counts they declare, by too few bytes or by one byte too many.
    const std::pair<const char*, Bytes> answers[] = {
        {"mode 0", {0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
        {"mode 4", {0x00, 0x01, 0x00, 0x04, 0x00, 0x00}},
        {"mode 0xFF after a good record", {0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x01, 0xFF, 0x00, 0x00}},
        {"empty", {}},
        {"fewer records than counted", {0x00, 0x02, 0x00, 0x01, 0x00, 0x00}},
        {"pair without its flag", {0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x05}},
        {"a byte left over", {0x00, 0x00, 0x00}},
    };
    for (const auto& [name, answer] : answers) {
        stack.answer(CommandId_GetAudioModeConfig, answer);
        EXPECT_EQ(requestErrorOf([&] { controller.getAudioModeChannelConfig(); }), RequestError::DECODING_EXCEPTION)
            << name;
    }
}

TEST_F(AudioControllerTest, WriteAnswerMustBeExactlyOneByte)
{
    // Both a missing byte and an extra byte give a decoding error, not just a wrong value.
    for (const Bytes& answer : {Bytes{}, Bytes{0x00, 0x00}}) {
        stack.answer(CommandId_SetAudioModeConfig, answer);
        EXPECT_EQ(requestErrorOf([&] { controller.setAudioModeChannelConfig({}); }),
                  RequestError::DECODING_EXCEPTION)
            << answer.size();
    }
    // A request the stack ends as rejected reports REQ_REJECTED, which is kept apart from a
    // decoding failure.
    stack.endWith(CommandId_SetAudioModeConfig, DkRequest::REJECTED);
    EXPECT_EQ(requestErrorOf([&] { controller.setAudioModeChannelConfig({}); }), RequestError::REQ_REJECTED);
}

TEST_F(AudioControllerTest, CountsBeyondSixteenBitsAreRefusedBeforeSending)
{
    // 65536 is one more than the largest two-byte count. Both the record count and a pair count
    // are checked, and the final check confirms that nothing reaches the stack.
    const Records tooManyRecords(65536);
    const Records tooManyPairs{{0, AudioMode::Mode1, std::vector<std::pair<uint8_t, bool>>(65536)}};
    for (const Records& records : {tooManyRecords, tooManyPairs}) {
        EXPECT_EQ(requestErrorOf([&] { controller.setAudioModeChannelConfig(records); }),
                  RequestError::ENCODING_EXCEPTION);
    }
    EXPECT_TRUE(stack.sent().empty());
}

}  // namespace
