// The force-data, waveform-done and realtime-button-sensor monitors against a
// stack without a link: their switch commands, their payload parsers and
// texts, their parser registration, and the kit object's getters.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/controllers/AudioController.h"
#include "client/controllers/ForceMonitorController.h"
#include "client/controllers/GpioController.h"
#include "client/controllers/RealtimeButtonSensorController.h"
#include "client/controllers/WaveformDoneController.h"
#include "client/devkit/DevKit.h"
#include "tests/support/FakeNotification.h"
#include "tests/support/FakeStacks.h"
#include "tests/support/TestHelpers.h"

namespace {

using test::Bytes;
using test::requestErrorOf;

// Keeps the parsers registered with it, one per id as a real stack does.
class ParserBookStack : public test::ScriptedDkStack {
public:
    // Stores the parser under its id and overwrites any earlier entry, so the latest registration
    // for an id holds it, as the registration test expects.
    void addDkNotificationPayloadParser(DkNotificationId id, const DkNotificationPayloadParser* parser) override
    {
        parsers[id] = parser;
    }
    void removeDkNotificationPayloadParser(DkNotificationId id, const DkNotificationPayloadParser* parser) override
    {
        // Erases the entry only when it still holds this exact parser, so a monitor destroyed
        // after a newer one took its id leaves the newer entry in place.
        if (auto it = parsers.find(id); it != parsers.end() && it->second == parser) {
            parsers.erase(it);
        }
    }

    // Public so tests can compare it directly with expected id-to-parser maps. It holds plain
    // pointers and does not own the parsers.
    std::map<DkNotificationId, const DkNotificationPayloadParser*> parsers;
};

// Each monitor is built on the fixture's stack, so building the fixture registers all three
// parsers before any test body runs.
class MonitorsTest : public ::testing::Test {
public:  // the case tables call the monitors
    // Declared before the monitors, so it is constructed first and destroyed last, and it still
    // exists when each monitor removes its parser on destruction.
    ParserBookStack stack;
    ForceMonitorController force{stack};
    WaveformDoneController waveformDone{stack};
    RealtimeButtonSensorController sensor{stack};
};

// --- the switch commands ----------------------------------------------------

struct SwitchCase {
    // Used as the suffix of the instance name, so each must be a unique identifier.
    const char* name;
    // Runs one switch command on the fixture's monitors.
    std::function<void(MonitorsTest&)> call;
    DkCommandId id;
    // The exact payload expected, one byte per argument in call order, with a bool sent as 0x01 or
    // 0x00.
    Bytes request;
};

// Each byte follows an argument directly. For example, forceMonitorEnable(0xFF, 0, false) must
// send FF 00 00, and the two sensor cases show that each flag keeps its own position.
const SwitchCase kSwitches[] = {
    {"ForceOn", [](MonitorsTest& t) { t.force.forceMonitorEnable(1, 2, true); }, CommandId_ForceMonitorEnable,
     {0x01, 0x02, 0x01}},
    {"ForceOff", [](MonitorsTest& t) { t.force.forceMonitorEnable(0xFF, 0, false); }, CommandId_ForceMonitorEnable,
     {0xFF, 0x00, 0x00}},
    {"WaveformDoneOff", [](MonitorsTest& t) { t.waveformDone.waveformDoneMonitorEnableDisable(false); },
     CommandId_EnableDisableWaveformDoneMonitor, {0x00}},
    {"WaveformDoneOn", [](MonitorsTest& t) { t.waveformDone.waveformDoneMonitorEnableDisable(true); },
     CommandId_EnableDisableWaveformDoneMonitor, {0x01}},
    {"SensorFirstOnly", [](MonitorsTest& t) { t.sensor.realtimeButtonSensorEnable(true, false); },
     CommandId_EnableDisableRealtimeSensor, {0x01, 0x00}},
    {"SensorSecondOnly", [](MonitorsTest& t) { t.sensor.realtimeButtonSensorEnable(false, true); },
     CommandId_EnableDisableRealtimeSensor, {0x00, 0x01}},
};

class MonitorSwitchTest : public MonitorsTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(MonitorSwitchTest, SendsTheArgumentsAsGiven)
{
    // With nothing scripted, the call must finish without error, send exactly one request with the
    // case's id and bytes, and set no timeout of its own.
    const SwitchCase& c = GetParam();
    EXPECT_EQ(requestErrorOf([&] { c.call(*this); }), std::nullopt);
    ASSERT_EQ(stack.sent().size(), 1u);
    EXPECT_EQ(stack.lastSent().id, c.id);
    EXPECT_EQ(stack.lastSent().payload, c.request);
    EXPECT_EQ(stack.lastSent().timeout, std::nullopt);
}

TEST_P(MonitorSwitchTest, AnAnswerWithDataOrAFailureFailsIt)
{
    const SwitchCase& c = GetParam();
    // A switch accepts no answer data, so even a single byte is a decoding failure, not a value.
    stack.answer(c.id, {0x00});
    EXPECT_EQ(requestErrorOf([&] { c.call(*this); }), RequestError::DECODING_EXCEPTION);
    // A request the stack ends as TIMED_OUT must reach the caller as TIMEOUT, not as a decoding
    // error.
    stack.endWith(c.id, DkRequest::TIMED_OUT);
    EXPECT_EQ(requestErrorOf([&] { c.call(*this); }), RequestError::TIMEOUT);
}

// Names each instance after its case, so a failure points straight at the row of the table.
INSTANTIATE_TEST_SUITE_P(Commands, MonitorSwitchTest, ::testing::ValuesIn(kSwitches),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the parsers --------------------------------------------------------------

struct ParseCase {
    const char* name;
    DkNotificationId id;
    Bytes payload;
    // The exact toString() result expected from parse().
    std::optional<std::string> text;  // none: nothing decoded
};

// Force data is slot, channel, a signed big-endian 32-bit force and an unsigned 32-bit time: FF FF
// FF FE gives -2 and 00 00 00 2A gives 42. Nine bytes return null, and bytes past the tenth are
// ignored. Sensing data is a count byte followed by nine-byte entries of id, signed force and
// timestamp, so 00 00 01 00 gives 256. An answer with fewer entries than the count returns null.
const ParseCase kParses[] = {
    {"ForceData", EventId_ForceData, {0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x2A},
     "ForceDataEventNotification: SlotId: 1 ChannelId: 2 Force: -2 time: 42"},
    {"ForceDataByteOverIgnored", EventId_ForceData, {0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x2A, 0x77},
     "ForceDataEventNotification: SlotId: 1 ChannelId: 2 Force: -2 time: 42"},
    {"ForceDataUnsignedTimeAndLargeValues", EventId_ForceData,
     {0xFF, 0x80, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     "ForceDataEventNotification: SlotId: 255 ChannelId: 128 Force: 2147483647 time: 4294967295"},
    {"ForceDataOneByteShort", EventId_ForceData, {0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x00},
     std::nullopt},
    {"ForceDataEmpty", EventId_ForceData, {}, std::nullopt},
    {"WaveformDone", EventId_WaveformDone, {0x00, 0x01}, "WaveformDoneEventNotification: SlotId: 0 ChannelId: 1"},
    {"WaveformDoneByteOverIgnored", EventId_WaveformDone, {0x07, 0x03, 0x00},
     "WaveformDoneEventNotification: SlotId: 7 ChannelId: 3"},
    {"WaveformDoneOneByte", EventId_WaveformDone, {0x00}, std::nullopt},
    {"SensingOneEntry", EventId_SensingData, {0x01, 0x03, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x01, 0x00},
     "RealtimeButtonSensorEventNotification: ButtonCount: 1\nButtonId: 3 Force: 100 TimeStamp: 256\n"},
    {"SensingTwoEntriesNegativeForce", EventId_SensingData,
     {0x02, 0x00, 0xFF, 0xFF, 0xFF, 0x9C, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
      0xFF},
     "RealtimeButtonSensorEventNotification: ButtonCount: 2\nButtonId: 0 Force: -100 TimeStamp: 1\n"
     "ButtonId: 1 Force: 0 TimeStamp: 4294967295\n"},
    {"SensingNoEntry", EventId_SensingData, {0x00}, "RealtimeButtonSensorEventNotification: ButtonCount: 0\n"},
    {"SensingEmpty", EventId_SensingData, {}, std::nullopt},
    {"SensingFewerEntriesThanAnnounced", EventId_SensingData,
     {0x02, 0x03, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x01, 0x00}, std::nullopt},
    {"SensingEntryShort", EventId_SensingData, {0x01, 0x03, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x01},
     std::nullopt},
};

class MonitorParseTest : public MonitorsTest, public ::testing::WithParamInterface<ParseCase> {
protected:
    const DkNotificationPayloadParser& parserOf(DkNotificationId id)
    {
        // Picks the monitor by id, and any id other than force or waveform-done falls to the
        // sensor. The casts name the shared base, so each conditional branch has the same type.
        return id == EventId_ForceData      ? static_cast<const DkNotificationPayloadParser&>(force)
               : id == EventId_WaveformDone ? static_cast<const DkNotificationPayloadParser&>(waveformDone)
                                            : static_cast<const DkNotificationPayloadParser&>(sensor);
    }
};

TEST_P(MonitorParseTest, DecodesItsPayloadIntoItsText)
{
    const ParseCase& c = GetParam();
    test::FakeNotification notification(c.id, c.payload);
    // Calls the parser directly through its base interface. No notification passes through the
    // stack.
    std::shared_ptr<DkNotificationPayloadInfo> info = parserOf(c.id).parse(notification);
    if (c.text) {
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->toString(), *c.text);
    } else {
        EXPECT_EQ(info, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Payloads, MonitorParseTest, ::testing::ValuesIn(kParses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MonitorsTest, ParsedFieldsKeepTheirTypes)
{
    test::FakeNotification forceData(EventId_ForceData, {0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x2A});
    // The dynamic cast checks that the force parser returns its own concrete notification type and
    // not just a generic payload info.
    auto reading = std::dynamic_pointer_cast<ForceMonitorController::ForceDataNotification>(force.parse(forceData));
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(reading->slotId, 1);
    EXPECT_EQ(reading->channelId, 2);
    EXPECT_EQ(reading->force, -2);
    // Time is unsigned, so it is compared against 42u.
    EXPECT_EQ(reading->time, 42u);

    test::FakeNotification sensing(EventId_SensingData, {0x01, 0x03, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x01, 0x00});
    auto buttons = std::dynamic_pointer_cast<RealtimeButtonSensorController::RealtimeButtonSensorNotification>(
        sensor.parse(sensing));
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->buttonCount, 1);
    // Entries are compared field by field as {id, force, timestamp}, which here is {3, 100, 256}.
    EXPECT_EQ(buttons->entries, (std::vector<RealtimeButtonSensorController::SensorEntry>{{3, 100, 256}}));
}

TEST_F(MonitorsTest, EachParsesOnlyItsOwnKind)
{
    // Payloads every one of them could read.
    const Bytes payload{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Pairs each monitor with the one id it should accept.
    const std::pair<const DkNotificationPayloadParser*, DkNotificationId> own[] = {
        {&force, EventId_ForceData}, {&waveformDone, EventId_WaveformDone}, {&sensor, EventId_SensingData}};
    for (const auto& [parser, ownId] : own) {
        // Sweeps ids 0 through 7. A parser must return a result only for its own id and null for
        // every other id, even though the payload is long enough for its layout.
        for (int id = 0; id <= 7; ++id) {
            test::FakeNotification notification(static_cast<DkNotificationId>(id), payload);
            // Streams both ids on failure, so the failing pair is named.
            EXPECT_EQ(parser->parse(notification) != nullptr, id == ownId) << ownId << " given " << id;
        }
    }
}

// --- registration -------------------------------------------------------------

TEST_F(MonitorsTest, EachIsTheParserOfItsIdUntilDestroyed)
{
    // Construction alone registers each monitor under its id, without any call from the test.
    EXPECT_EQ(stack.parsers,
              (std::map<DkNotificationId, const DkNotificationPayloadParser*>{
                  {EventId_ForceData, &force}, {EventId_WaveformDone, &waveformDone}, {EventId_SensingData, &sensor}}));

    // A later monitor of the same kind takes the id over; the earlier one's
    // end leaves the later one in place, and the later one's end frees the id.
    auto second = std::make_unique<WaveformDoneController>(stack);
    // The second monitor's constructor overwrote the fixture's waveform-done entry.
    EXPECT_EQ(stack.parsers.at(EventId_WaveformDone), second.get());
    {
        // Replaces the fixture's force entry for the length of this block.
        ForceMonitorController passing(stack);
        EXPECT_EQ(stack.parsers.at(EventId_ForceData), &passing);
    }
    // The destructor of the monitor that held the id removed the entry. The fixture's force
    // monitor is not put back, so the id has no parser at all.
    EXPECT_EQ(stack.parsers.count(EventId_ForceData), 0u);
    // The second monitor still holds its id, so destroying it empties that id as well.
    second.reset();
    EXPECT_EQ(stack.parsers.count(EventId_WaveformDone), 0u);
    EXPECT_EQ(stack.parsers.at(EventId_SensingData), &sensor);
    // Registering and removing parsers sends no command.
    EXPECT_TRUE(stack.sent().empty());
}

// --- the kit object's getters -------------------------------------------------

TEST(FeatureControllersOfTheKit, MadeOnceSendingNothingAndMonitorsParseUntilTheKitEnds)
{
    // Held in a shared pointer, so the stack lives past the kit's scope and can be checked after
    // the kit is gone.
    auto stack = std::make_shared<ParserBookStack>();
    {
        DevKit kit(stack);
        EXPECT_EQ(stack->parsers.size(), 1u);  // the kit's own IC-error parser

        AudioController* audio = kit.getAudioController();
        GpioController* gpio = kit.getGpioController();
        WaveformDoneController* waveformDone = kit.getWaveformDoneController();
        ForceMonitorController* force = kit.getForceMonitorController();
        RealtimeButtonSensorController* sensor = kit.getRealtimeButtonSensorController();
        // Converts all five controllers to const void* so a single loop can check that none is
        // null.
        for (const void* controller : {static_cast<const void*>(audio), static_cast<const void*>(gpio),
                                       static_cast<const void*>(waveformDone), static_cast<const void*>(force),
                                       static_cast<const void*>(sensor)}) {
            EXPECT_NE(controller, nullptr);
        }
        // Each getter returns the same pointer on a second call, so every controller is created
        // once and then kept.
        EXPECT_EQ(kit.getAudioController(), audio);
        EXPECT_EQ(kit.getGpioController(), gpio);
        EXPECT_EQ(kit.getWaveformDoneController(), waveformDone);
        EXPECT_EQ(kit.getForceMonitorController(), force);
        EXPECT_EQ(kit.getRealtimeButtonSensorController(), sensor);
        EXPECT_TRUE(stack->sent().empty());

        // Monitors obtained from the kit register on the kit's own stack, under their own ids.
        EXPECT_EQ(stack->parsers.at(EventId_ForceData), force);
        EXPECT_EQ(stack->parsers.at(EventId_WaveformDone), waveformDone);
        EXPECT_EQ(stack->parsers.at(EventId_SensingData), sensor);
    }
    // The stack outlives the kit object: no parser of it is left behind.
    EXPECT_TRUE(stack->parsers.empty());
}

}  // namespace
