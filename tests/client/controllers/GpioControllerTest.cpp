// The GPIO controller against a stack without a link: the request, the
// decoding of the pin levels and the answers it refuses.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client/controllers/GpioController.h"
#include "tests/support/FakeStacks.h"
#include "tests/support/TestHelpers.h"

namespace {

using test::Bytes;
using test::requestErrorOf;
using Status = GpioController::DkGpioStatus;

// Each test gets a fresh scripted stack and a controller bound to it; the stack records every
// request and returns the answer scripted for that command id.
class GpioControllerTest : public ::testing::Test {
protected:
    test::ScriptedDkStack stack;
    GpioController controller{stack};
};

TEST_F(GpioControllerTest, OneRequestWithoutPayload)
{
    // The answer is a big-endian 16-bit entry count, then one pin byte and one level byte per
    // entry.
    stack.answer(CommandId_GetGpioStatus, {0x00, 0x00});
    controller.getGpioStatus();
    ASSERT_EQ(stack.sent().size(), 1u);
    EXPECT_EQ(stack.lastSent().id, CommandId_GetGpioStatus);
    EXPECT_TRUE(stack.lastSent().payload.empty());
    // nullopt means the controller passes no timeout of its own.
    EXPECT_EQ(stack.lastSent().timeout, std::nullopt);  // the link's default
}

TEST_F(GpioControllerTest, Answers)
{
    struct Case {
        const char* name;
        Bytes answer;
        Status status;
    };
    // Results are ordered by pin number, any non-zero level byte reads as high, and a repeated pin
    // keeps its last level: pin 3 is first high, then low, giving {3, false}.
    const Case cases[] = {
        {"no pins", {0x00, 0x00}, {}},
        {"pins in ascending order whatever the kit's order", {0x00, 0x03, 0x05, 0x01, 0x00, 0x00, 0x02, 0x01},
         {{0, false}, {2, true}, {5, true}}},
        {"any non-zero level byte is true", {0x00, 0x02, 0x07, 0x05, 0xFF, 0xFF}, {{7, true}, {255, true}}},
        {"a pin reported twice keeps its later level", {0x00, 0x02, 0x03, 0x01, 0x03, 0x00}, {{3, false}}},
    };
    for (const Case& c : cases) {
        stack.answer(CommandId_GetGpioStatus, c.answer);
        EXPECT_EQ(controller.getGpioStatus(), c.status) << c.name;
    }
}

TEST_F(GpioControllerTest, MalformedAnswersFailToDecode)
{
    // The decoder needs the exact length: a missing byte, or any byte after the last entry, fails
    // the request with DECODING_EXCEPTION.
    const Bytes answers[] = {
        {},                                // no count
        {0x00},                            // half a count
        {0x00, 0x02, 0x01, 0x00, 0x02},    // second entry without its level
        {0x00, 0x01, 0x01, 0x00, 0x00},    // a byte after the entries
        {0x00, 0x00, 0x00},                // a byte after an empty list
    };
    for (const Bytes& answer : answers) {
        stack.answer(CommandId_GetGpioStatus, answer);
        EXPECT_EQ(requestErrorOf([&] { controller.getGpioStatus(); }), RequestError::DECODING_EXCEPTION)
            << ::testing::PrintToString(answer);
    }
}

TEST_F(GpioControllerTest, KitFailuresReachTheCaller)
{
    // Each kit outcome maps to its own RequestError: REJECTED to REQ_REJECTED and TIMED_OUT to
    // TIMEOUT.
    stack.endWith(CommandId_GetGpioStatus, DkRequest::REJECTED);
    EXPECT_EQ(requestErrorOf([&] { controller.getGpioStatus(); }), RequestError::REQ_REJECTED);
    stack.endWith(CommandId_GetGpioStatus, DkRequest::TIMED_OUT);
    EXPECT_EQ(requestErrorOf([&] { controller.getGpioStatus(); }), RequestError::TIMEOUT);
}

}  // namespace
