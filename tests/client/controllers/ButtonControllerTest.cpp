// The button controller against a stack without a link: the exact request
// bytes, the button list, the configuration records' wire forms (and the
// configurations they cannot express), and the button-event payload.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/controllers/ButtonController.h"
#include "tests/support/ControllerRequests.h"
#include "tests/support/FakeNotification.h"
#include "tests/support/FakeStacks.h"
#include "tests/support/TestHelpers.h"

namespace {

using test::Bytes;
using test::requestErrorOf;
using test::whatOf;

// Checks the button controller on a scripted stack whose answers are set per command id, judging
// each operation only by the bytes it sends and receives. A table of operations runs through
// shared request checks; the list decoder gets good and malformed answers; the configuration
// records are encoded alone and inside whole set-configuration requests; and event payloads are
// parsed into texts. Each TEST_F builds a fresh stack and controller, so scripts and recorded
// requests never carry over between tests. kPolarityOne is the polarity with raw value 1, sent as
// the byte 0x01 after the button id.
constexpr auto kPolarityOne = static_cast<ActuatorInfo::SensingPolarity>(1);

// Builds a synthesizer waveform from a copy of the bytes, so the caller's constant Bytes are never
// handed to the DataBuffer.
std::shared_ptr<SynthCtrlWaveform> synth(const Bytes& bytes)
{
    std::vector<uint8_t> copy = bytes;
    DataBuffer source(copy);
    return std::make_shared<SynthCtrlWaveform>(source);
}

// Wire form of a single record: it is added to an empty buffer, so the result holds nothing but
// that record's bytes.
Bytes encoded(const DataBuffer::Encodable& value)
{
    DataBuffer buffer;
    buffer.add(value);
    return buffer.getBuffer();
}

class ButtonControllerTest : public ::testing::Test {
protected:
    // Declared before the controller on purpose: members start in declaration order, and the
    // controller takes a reference to this stack when it is built.
    test::ScriptedDkStack stack;
    ButtonController controller{stack};
};

// --- what each operation sends -------------------------------------------

using RequestCase = test::RequestCase<ButtonController>;

// Each row gives a name, the call, the command id it must use, the exact payload, and the answer
// the stack returns. The list answer {0x00, 0x00} is a two-byte count of zero buttons. In
// ConfigureEmpty, the polarity 0x1234 goes out as its low byte 0x34, followed by configByte 0x7E
// and a two-byte action count of 0x0000.
const RequestCase kRequests[] = {
    {"Enable", [](ButtonController& c) { c.buttonEnable(5, true); }, CommandId_ButtonEnable, {0x05, 0x01}, {}},
    {"EnableFalse", [](ButtonController& c) { c.buttonEnable(5, false); }, CommandId_ButtonEnable, {0x05, 0x00},
     {}},
    {"Disable", [](ButtonController& c) { c.buttonDisable(5); }, CommandId_ButtonDisable, {0x05}, {}},
    {"List", [](ButtonController& c) { c.buttonList(); }, CommandId_ButtonList, {}, {0x00, 0x00}},
    {"NotificationsOn", [](ButtonController& c) { c.enableNotifications(); }, CommandId_ButtonNotifications,
     {0x01}, {}},
    {"NotificationsOff", [](ButtonController& c) { c.disableNotifications(); }, CommandId_ButtonNotifications,
     {0x00}, {}},
    {"ConfigureEmpty",
     [](ButtonController& c) {
         HapticButtonConfig config;
         config.configByte = 0x7E;
         c.configureHapticButton(9, static_cast<ActuatorInfo::SensingPolarity>(0x1234), config);
     },
     CommandId_SetHptBtnCfg, {0x09, 0x34, 0x7E, 0x00, 0x00}, {}},
};

class ButtonRequestTest : public ButtonControllerTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(ButtonRequestTest, SendsOneRequestWithTheExactPayload)
{
    test::expectExactRequest(stack, controller, GetParam());
}

// One row both times: the row's call must pass each failure of the kit on to the caller, and must
// reject an answer of the wrong size.
TEST_P(ButtonRequestTest, KitFailuresAndWrongSizedAnswersReachTheCaller)
{
    test::expectKitFailuresReachCaller(stack, controller, GetParam());
    test::expectWrongSizedAnswersFail(stack, controller, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Operations, ButtonRequestTest, ::testing::ValuesIn(kRequests),
                         test::CaseName());

// --- the button list --------------------------------------------------------

TEST_F(ButtonControllerTest, ListDecodesEachButtonInOrder)
{
    // Each entry is laid out as id, a two-byte name length, the name, the enabled byte, one more
    // byte, and the channel mask. The second entry has a zero name length, so its name is empty.
    // Its enabled byte is 2, and it still decodes as true.
    stack.answer(CommandId_ButtonList, {0x00, 0x02,                                      //
                                        0x04, 0x00, 0x02, 'B', '1', 0x01, 0x00, 0x0F,    //
                                        0xFF, 0x00, 0x00, 0x02, 0x03, 0xFF});            // empty name, enabled 2
    const std::vector<ButtonController::HapticButton> expected = {
        {4, "B1", true, 0, 0x0F},
        {255, "", true, 3, 0xFF},
    };
    EXPECT_EQ(controller.buttonList(), expected);
}

TEST_F(ButtonControllerTest, MalformedListsFailToDecode)
{
    // Each answer stops short of a field or goes past the last one. The final case shows that
    // decoding must use up every byte, not merely stop once the count of entries is reached.
    const Bytes answers[] = {
        {},                                                    // no count
        {0x00},                                                // half a count
        {0x00, 0x01},                                          // count beyond the entries
        {0x00, 0x01, 0x04, 0x00, 0x03, 'B', '1', 0x01, 0x00},  // name longer than the bytes left
        {0x00, 0x01, 0x04, 0x00, 0x02, 'B', '1', 0x01, 0x00},  // no channel mask
        {0x00, 0x01, 0x04, 0x00, 0x02, 'B', '1', 0x01, 0x00, 0x0F, 0x00},  // a byte left over
    };
    for (const Bytes& answer : answers) {
        // The script is replaced on each pass, so every call sees only its own answer.
        stack.answer(CommandId_ButtonList, answer);
        EXPECT_EQ(requestErrorOf([&] { controller.buttonList(); }), RequestError::DECODING_EXCEPTION)
            << ::testing::PrintToString(answer);
    }
}

// --- configuration records ------------------------------------------------------

TEST(ButtonConfigRecords, WireFormsTravelInTheirOwnFieldOrder)
{
    // SensingConfig(a, b, c, d) is sent as c, then b and a as two-byte big-endian values, then d.
    // So 0x05 comes first and 0x06 last.
    EXPECT_EQ(encoded(SensingConfig(0x0102, 0x0304, 0x05, 0x06)), (Bytes{0x05, 0x03, 0x04, 0x01, 0x02, 0x06}));
    // The first two bytes 0x02 0x03 are the low half of the 32-bit argument; the whole 0x00010203
    // follows after the two 16-bit words 0x1112 and 0x1314.
    EXPECT_EQ(encoded(FifoCtrlWaveform(0x00010203, 0x1112, 0x1314, 0x1516)),
              (Bytes{0x02, 0x03, 0x11, 0x12, 0x13, 0x14, 0x00, 0x01, 0x02, 0x03, 0x15, 0x16}));
    // A synthesizer waveform is a 0x0001 word, then a two-byte data length, then the data. Empty
    // data still sends the four header bytes.
    EXPECT_EQ(encoded(*synth({})), (Bytes{0x00, 0x01, 0x00, 0x00}));
    EXPECT_EQ(encoded(*synth({0xAA, 0xBB})), (Bytes{0x00, 0x01, 0x00, 0x02, 0xAA, 0xBB}));
    // An action is its two flags (0x07, 0x08), then its sensing record, then its waveform.
    EXPECT_EQ(encoded(ButtonAction({0x0A0B, 0x0C0D, 0x0E, 0x0F}, synth({0x01}), 0x07, 0x08)),
              (Bytes{0x07, 0x08, 0x0E, 0x0C, 0x0D, 0x0A, 0x0B, 0x0F, 0x00, 0x01, 0x00, 0x01, 0x01}));
}

TEST(ButtonConfigRecords, SynthesizerWaveformKeepsItsOwnCopy)
{
    std::vector<uint8_t> bytes{0x01, 0x02};
    DataBuffer source(bytes);
    SynthCtrlWaveform waveform(source);
    // The waveform has to hold its own copy, because changing the source vector afterwards does
    // not reach it.
    bytes[0] = 0x99;
    EXPECT_EQ(waveform.data.getBuffer(), (Bytes{0x01, 0x02}));
}

TEST(ButtonConfigRecords, SensingConfigsCompareByEveryField)
{
    const SensingConfig base(1, 2, 3, 4);
    EXPECT_TRUE(base == SensingConfig(1, 2, 3, 4));
    // Each candidate differs from base in exactly one field, so every field is shown to take part
    // in the comparison.
    for (const SensingConfig& other :
         {SensingConfig(9, 2, 3, 4), SensingConfig(1, 9, 3, 4), SensingConfig(1, 2, 9, 4), SensingConfig(1, 2, 3, 9)}) {
        EXPECT_TRUE(base != other);
        EXPECT_FALSE(base == other);
    }
}

TEST_F(ButtonControllerTest, SetButtonSendsTheTwoStageConfiguration)
{
    const ButtonAction first({0x0102, 0x0304, 0x05, 0x06}, synth({0xAA, 0xBB}));
    const ButtonAction second({0x0A0B, 0x0C0D, 0x0E, 0x0F},
                              std::make_shared<FifoCtrlWaveform>(0x00010203, 0x1112, 0x1314, 0x1516));
    // The configuration made here is expected to use configByte 0 and flags (1,0) and (0,1), as
    // the payload below shows. The flags passed into the actions are not what goes out.
    controller.setButton(first, second, 2, kPolarityOne);

    ASSERT_EQ(stack.sent().size(), 1u);
    EXPECT_EQ(stack.lastSent().id, CommandId_SetHptBtnCfg);
    // The fifo waveform of the second action follows the sensing bytes directly, with no 0x0001
    // word or length in front of it, unlike the synthesizer waveform of the first action.
    EXPECT_EQ(stack.lastSent().payload, (Bytes{
                                            0x02, 0x01,                                      // button, polarity
                                            0x00, 0x00, 0x02,                                // configByte, 2 actions
                                            0x01, 0x00, 0x05, 0x03, 0x04, 0x01, 0x02, 0x06,  // first
                                            0x00, 0x01, 0x00, 0x02, 0xAA, 0xBB,              //
                                            0x00, 0x01, 0x0E, 0x0C, 0x0D, 0x0A, 0x0B, 0x0F,  // second
                                            0x02, 0x03, 0x11, 0x12, 0x13, 0x14, 0x00, 0x01, 0x02, 0x03, 0x15, 0x16,
                                        }));
}

TEST(ButtonConfigRecords, SimpleConfigurationFlagsItsStagesAndSharesTheWaveforms)
{
    auto waveform = synth({0x01});
    // Both actions share one waveform object and carry the flags 1,1. The checks below show which
    // of these the simple configuration keeps.
    const ButtonAction first({1, 2, 3, 4}, waveform, 1, 1);
    const ButtonAction second({5, 6, 7, 8}, waveform, 1, 1);
    const HapticButtonConfig config = ButtonController::createSimpleButtonConfig(first, second);

    EXPECT_EQ(config.configByte, 0);
    ASSERT_EQ(config.actions.size(), 2u);
    EXPECT_EQ(config.actions[0].sensing, first.sensing);
    EXPECT_EQ(config.actions[1].sensing, second.sensing);
    // Whatever flags were passed in, the first stage gets (1,0) and the second gets (0,1).
    EXPECT_EQ((std::pair{config.actions[0].actionFlag1, config.actions[0].actionFlag2}), (std::pair<uint8_t, uint8_t>{1, 0}));
    EXPECT_EQ((std::pair{config.actions[1].actionFlag1, config.actions[1].actionFlag2}), (std::pair<uint8_t, uint8_t>{0, 1}));
    // The actions are compared by pointer, so both stages hold the very same waveform object, not
    // a copy of it.
    EXPECT_EQ(config.actions[0].waveform, waveform);
    EXPECT_EQ(config.actions[1].waveform, waveform);
}

// A configuration the wire cannot carry throws before anything is sent, and
// writes nothing into a buffer it is encoded into directly.
TEST_F(ButtonControllerTest, ConfigurationsThatCannotBeExpressedAreRefusedWhole)
{
    const ButtonAction good({1, 2, 3, 4}, synth({0x01}));
    const ButtonAction noWaveform({1, 2, 3, 4}, nullptr);
    const ButtonAction longWaveform({1, 2, 3, 4}, synth(Bytes(65536, 0x55)));
    // The data length travels in two bytes. A 65536-byte waveform cannot be expressed in them,
    // while 65535 bytes is the largest one that can.
    const ButtonAction longestWaveform({1, 2, 3, 4}, synth(Bytes(65535, 0x55)));

    HapticButtonConfig lateNoWaveform;
    // The missing waveform is in the last of three actions. It must still be refused before the
    // good actions ahead of it are sent.
    lateNoWaveform.actions = {good, good, noWaveform};
    HapticButtonConfig lateLongWaveform;
    lateLongWaveform.actions = {good, longWaveform};
    HapticButtonConfig tooManyActions;
    // 65536 actions overflow the two-byte action count by one.
    tooManyActions.actions.assign(65536, good);

    EXPECT_EQ(whatOf<std::invalid_argument>(
                  [&] { controller.configureHapticButton(1, kPolarityOne, lateNoWaveform); }),
              "Button action without waveform");
    EXPECT_THROW(controller.configureHapticButton(1, kPolarityOne, lateLongWaveform), std::length_error);
    EXPECT_THROW(controller.configureHapticButton(1, kPolarityOne, tooManyActions), std::length_error);
    EXPECT_THROW(controller.setButton(good, noWaveform, 1, kPolarityOne), std::invalid_argument);
    // All four calls threw, and none of them left a request behind.
    EXPECT_TRUE(stack.sent().empty());

    for (const HapticButtonConfig* config : {&lateNoWaveform, &lateLongWaveform, &tooManyActions}) {
        // The buffer starts with one byte, 0xEE. A failed add must leave it with exactly that
        // byte, and no partial record after it.
        std::vector<uint8_t> bytes{0xEE};
        DataBuffer buffer(bytes);
        EXPECT_ANY_THROW(buffer.add(*config));
        EXPECT_EQ(bytes, Bytes{0xEE});
    }

    // The largest ones the counts hold still go.
    HapticButtonConfig largest;
    largest.actions = {longestWaveform};
    controller.configureHapticButton(1, kPolarityOne, largest);
    ASSERT_EQ(stack.sent().size(), 1u);
    // 2 bytes for button and polarity, 3 for configByte and the action count, 8 for two flags plus
    // the six-byte sensing record, and 4 for the waveform's 0x0001 word and length, followed by
    // the data itself.
    EXPECT_EQ(stack.lastSent().payload.size(), 2u + 3u + 8u + 4u + 65535u);
}

// --- button events ------------------------------------------------------------

TEST_F(ButtonControllerTest, ButtonEventTexts)
{
    struct Row {
        Bytes payload;
        const char* text;
    };
    // A payload is button id, state and stage. States 0 to 3 have names. Values 4 and 9 print an
    // empty name, leaving two spaces between "state:" and "stage:".
    const Row rows[] = {
        {{0x03, 0x00, 0x00}, "ButtonEventNotification: button id: 3 state: PRESSED stage: 0"},
        {{0x03, 0x01, 0x00}, "ButtonEventNotification: button id: 3 state: RELEASED stage: 0"},
        {{0x00, 0x02, 0x05}, "ButtonEventNotification: button id: 0 state: ACTIVATED stage: 5"},
        {{0xFF, 0x03, 0xFF}, "ButtonEventNotification: button id: 255 state: DEACTIVATED stage: 255"},
        {{0x07, 0x09, 0x01}, "ButtonEventNotification: button id: 7 state:  stage: 1"},
        {{0x07, 0x04, 0x01}, "ButtonEventNotification: button id: 7 state:  stage: 1"},
    };
    for (const Row& row : rows) {
        test::FakeNotification notification(EventId_ButtonStateChanged, row.payload);
        std::shared_ptr<DkNotificationPayloadInfo> info = controller.parse(notification);
        ASSERT_NE(info, nullptr) << row.text;
        EXPECT_EQ(info->toString(), row.text);
    }
    // The state is kept as it came.
    test::FakeNotification unnamed(EventId_ButtonStateChanged, {0x07, 0x09, 0x01});
    auto event = std::dynamic_pointer_cast<ButtonController::ButtonEventNotification>(controller.parse(unnamed));
    ASSERT_NE(event, nullptr);
    // The enum holds the raw 9 even though it has no name to print.
    EXPECT_EQ(static_cast<int>(event->state), 9);
}

TEST_F(ButtonControllerTest, OnlyExactButtonEventsAreDecoded)
{
    // Payloads of 0, 2 and 4 bytes are all refused, so only exactly three bytes decode. Other
    // notification ids are refused even when their payload is a valid button event.
    const std::pair<DkNotificationId, Bytes> ignored[] = {
        {EventId_ButtonStateChanged, {}},
        {EventId_ButtonStateChanged, {0x03, 0x01}},
        {EventId_ButtonStateChanged, {0x03, 0x01, 0x00, 0x00}},
        {EventId_SliderEvent, {0x03, 0x01, 0x00}},
        {EventId_IcError, {0x03, 0x01, 0x00}},
        {static_cast<DkNotificationId>(7), {0x03, 0x01, 0x00}},
    };
    for (const auto& [id, payload] : ignored) {
        test::FakeNotification notification(id, payload);
        EXPECT_EQ(controller.parse(notification), nullptr) << int(id) << ::testing::PrintToString(payload);
    }
}

}  // namespace
