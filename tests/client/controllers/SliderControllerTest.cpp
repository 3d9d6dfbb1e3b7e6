// The slider controller against a stack without a link: the exact request
// bytes of its twelve commands, the signed reads, the slider list and the
// slider-event payload.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/controllers/SliderController.h"
#include "tests/support/ControllerRequests.h"
#include "tests/support/FakeNotification.h"
#include "tests/support/FakeStacks.h"
#include "tests/support/TestHelpers.h"

namespace {

using test::Bytes;
using test::requestErrorOf;

// Each test gets a fresh scripted stack and a controller bound to it. Members are built in
// declaration order, so the stack exists before the controller is constructed from it.
class SliderControllerTest : public ::testing::Test {
protected:
    test::ScriptedDkStack stack;
    SliderController controller{stack};
};

// --- what each operation sends -------------------------------------------

using RequestCase = test::RequestCase<SliderController>;

// The vector, the buffer and the waveform are function-local statics, so the three share one
// lifetime for the whole run. The table at namespace scope can then call this on every run of the
// Feedback lambda and get the same waveform, built on the first call.
SynthCtrlWaveform& twoByteWaveform()
{
    static std::vector<uint8_t> bytes{0xAA, 0xBB};
    static DataBuffer source(bytes);
    static SynthCtrlWaveform waveform(source);
    return waveform;
}

// Each row gives the case name, the call, the command it must use, the exact request payload and
// the answer the stack returns; that answer is a zero-filled reply of the size the command reads
// back, and is empty where nothing is read. Multi-byte fields go high byte first: in
// PositionCorrection the 0x00 0x02 after slider 1 is the count, and the values 1 and -1 become 00
// 00 00 01 and FF FF FF FF. In ForceFactorCoefficients, INT_MIN becomes 80 00 00 00. In
// AverageForceFactor, 1000 becomes 03 E8.
const RequestCase kRequests[] = {
    {"List", [](SliderController& c) { c.getSliderInfo(); }, CommandId_SliderGetInfo, {}, {0x00, 0x00}},
    {"Enable", [](SliderController& c) { c.enableSlider(3); }, CommandId_SliderEnableDisable, {0x03, 0x01}, {}},
    {"Disable", [](SliderController& c) { c.disableSlider(3); }, CommandId_SliderEnableDisable, {0x03, 0x00}, {}},
    {"NotificationsOn", [](SliderController& c) { c.enableNotifications(); }, CommandId_SliderNotifications,
     {0x01}, {}},
    {"NotificationsOff", [](SliderController& c) { c.disableNotifications(); }, CommandId_SliderNotifications,
     {0x00}, {}},
    {"EnableHaptic", [](SliderController& c) { c.enableSliderHaptic(3); }, CommandId_SliderEnableDisableHaptic,
     {0x03, 0x01}, {}},
    {"DisableHaptic", [](SliderController& c) { c.disableSliderHaptic(3); }, CommandId_SliderEnableDisableHaptic,
     {0x03, 0x00}, {}},
    {"Feedback", [](SliderController& c) { c.setSliderFeedback(4, twoByteWaveform()); },
     CommandId_SliderSetHapticFeedback, {0x04, 0x00, 0x01, 0x00, 0x02, 0xAA, 0xBB}, {}},
    {"SensorForce", [](SliderController& c) { c.sliderGetSensorForce(1, 2, true); }, CommandId_SliderGetSensorForce,
     {0x01, 0x02, 0x01}, {0x00, 0x00, 0x00, 0x00}},
    {"Position", [](SliderController& c) { c.sliderGetPosition(0, false); }, CommandId_SliderGetPosition,
     {0x00, 0x00}, {0x00, 0x00}},
    {"ForceMilliNewton", [](SliderController& c) { c.sliderGetForceMilliNewton(4); },
     CommandId_SliderGetForceMilliNewton, {0x04}, {0x00, 0x00, 0x00, 0x00}},
    {"PositionCorrection", [](SliderController& c) { c.setPositionCorrectionCoeff(1, {1, -1}); },
     CommandId_SliderSetPositionCorrectionCoef,
     {0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, {}},
    {"PositionCorrectionEmpty", [](SliderController& c) { c.setPositionCorrectionCoeff(1, {}); },
     CommandId_SliderSetPositionCorrectionCoef, {0x01, 0x00, 0x00}, {}},
    {"ForceFactorCoefficients",
     [](SliderController& c) { c.setForceFactorCoeff(2, {2147483647, -2147483647 - 1, 0x01020304}); },
     CommandId_SliderSetForceFactorCoef,
     {0x02, 0x00, 0x03, 0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04}, {}},
    {"AverageForceFactor", [](SliderController& c) { c.setAverageForceFactor(2, 1000); },
     CommandId_SliderSetAvgForceFactor, {0x02, 0x03, 0xE8}, {}},
    {"NumberOfSteps", [](SliderController& c) { c.setNumberOfSteps(2, 10); }, CommandId_SliderSetNumberOfSteps,
     {0x02, 0x0A}, {}},
};

// Each row of the table runs through both parameterised tests below, each time with a new fixture.
class SliderRequestTest : public SliderControllerTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(SliderRequestTest, SendsOneRequestWithTheExactPayload)
{
    test::expectExactRequest(stack, controller, GetParam());
}

TEST_P(SliderRequestTest, KitFailuresAndWrongSizedAnswersReachTheCaller)
{
    test::expectKitFailuresReachCaller(stack, controller, GetParam());
    test::expectWrongSizedAnswersFail(stack, controller, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Operations, SliderRequestTest, ::testing::ValuesIn(kRequests),
                         test::CaseName());

// --- reads and lists ------------------------------------------------------------

TEST_F(SliderControllerTest, ReadsAreSigned)
{
    // Replies decode as big-endian two's complement: FF FF FF FE gives -2, 80 00 gives -32768 and
    // 80 00 00 00 gives INT_MIN. The flag argument is passed both ways to show it does not change
    // the decoding.
    stack.answer(CommandId_SliderGetSensorForce, {0xFF, 0xFF, 0xFF, 0xFE});
    EXPECT_EQ(controller.sliderGetSensorForce(1, 2, true), -2);
    stack.answer(CommandId_SliderGetSensorForce, {0x7F, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(controller.sliderGetSensorForce(1, 2, false), 2147483647);
    stack.answer(CommandId_SliderGetPosition, {0x80, 0x00});
    EXPECT_EQ(controller.sliderGetPosition(0, false), -32768);
    stack.answer(CommandId_SliderGetPosition, {0x01, 0x02});
    EXPECT_EQ(controller.sliderGetPosition(0, true), 0x0102);
    stack.answer(CommandId_SliderGetForceMilliNewton, {0x80, 0x00, 0x00, 0x00});
    EXPECT_EQ(controller.sliderGetForceMilliNewton(4), -2147483647 - 1);
}

TEST_F(SliderControllerTest, SliderListDecodesSixBytesPerSlider)
{
    // The first two bytes are the slider count, here 2, and six bytes follow for each slider. The
    // flag bytes count as true when non-zero, so 0x05 in the second entry reads as true. The
    // remaining three bytes are kept as they are.
    stack.answer(CommandId_SliderGetInfo, {0x00, 0x02,                          //
                                           0x01, 0x01, 0x00, 0x02, 0x03, 0x04,  //
                                           0xFF, 0x00, 0x05, 0x06, 0x07, 0x08});
    const std::vector<SliderController::SliderInfo> expected = {
        {0x01, true, false, 0x02, 0x03, 0x04},
        {0xFF, false, true, 0x06, 0x07, 0x08},
    };
    EXPECT_EQ(controller.getSliderInfo(), expected);

    // Each answer disagrees with its own count. The first declares one slider but carries five
    // bytes, the second declares none but has a spare byte, and the third is too short to hold the
    // count. All three must fail to decode rather than be truncated or padded.
    for (const Bytes& answer : {Bytes{0x00, 0x01, 0x01, 0x01, 0x00, 0x02, 0x03},
                                Bytes{0x00, 0x00, 0x01}, Bytes{0x00}}) {
        stack.answer(CommandId_SliderGetInfo, answer);
        EXPECT_EQ(requestErrorOf([&] { controller.getSliderInfo(); }), RequestError::DECODING_EXCEPTION)
            << ::testing::PrintToString(answer);
    }
}

TEST_F(SliderControllerTest, WhatTheCountsCannotHoldIsRefusedBeforeSending)
{
    // 65536 is one past what a 16-bit count can hold. The coefficient setters report an encoding
    // error, while the waveform path throws std::length_error.
    const std::vector<int> tooMany(65536, 1);
    EXPECT_EQ(requestErrorOf([&] { controller.setPositionCorrectionCoeff(0, tooMany); }),
              RequestError::ENCODING_EXCEPTION);
    EXPECT_EQ(requestErrorOf([&] { controller.setForceFactorCoeff(0, tooMany); }),
              RequestError::ENCODING_EXCEPTION);
    std::vector<uint8_t> bytes(65536, 0);
    DataBuffer source(bytes);
    SynthCtrlWaveform longWaveform(source);
    EXPECT_THROW(controller.setSliderFeedback(0, longWaveform), std::length_error);
    // None of the three refused calls left a request on the stack.
    EXPECT_TRUE(stack.sent().empty());
}

// --- slider events ------------------------------------------------------------

TEST_F(SliderControllerTest, SliderEventTexts)
{
    struct Row {
        Bytes payload;
        const char* text;
    };
    // The first byte is the slider id and the third byte is the value, both printed unsigned, so
    // 0xFF shows as 255. Any non-zero touch byte prints as 1, as 0x02 does. Bytes after the third,
    // such as 0xAA, are ignored.
    const Row rows[] = {
        {{0x02, 0x01, 0x7F}, "SliderEventNotification: sliderId: 2 touchDetected: 1 value: 127"},
        {{0x01, 0x00, 0x05, 0xAA}, "SliderEventNotification: sliderId: 1 touchDetected: 0 value: 5"},
        {{0xFF, 0x02, 0xFF}, "SliderEventNotification: sliderId: 255 touchDetected: 1 value: 255"},
    };
    for (const Row& row : rows) {
        test::FakeNotification notification(EventId_SliderEvent, row.payload);
        std::shared_ptr<DkNotificationPayloadInfo> info = controller.parse(notification);
        ASSERT_NE(info, nullptr) << row.text;
        EXPECT_EQ(info->toString(), row.text);
    }
}

TEST_F(SliderControllerTest, ShortPayloadsAndOtherKindsAreNotDecoded)
{
    // Slider events shorter than three bytes, and events of other kinds, make parse return nullptr
    // instead of a payload object.
    const std::pair<DkNotificationId, Bytes> ignored[] = {
        {EventId_SliderEvent, {}},
        {EventId_SliderEvent, {0x01, 0x00}},
        {EventId_ButtonStateChanged, {0x01, 0x00, 0x05}},
        {EventId_ForceData, {0x01, 0x00, 0x05}},
    };
    for (const auto& [id, payload] : ignored) {
        test::FakeNotification notification(id, payload);
        EXPECT_EQ(controller.parse(notification), nullptr) << int(id) << ::testing::PrintToString(payload);
    }
}

}  // namespace
