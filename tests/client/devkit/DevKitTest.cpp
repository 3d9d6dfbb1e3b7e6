// The kit object over a stack without a link: the IC-error payload, the
// controllers made on demand, the link-loss listeners and what destruction
// does to the stack.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/devkit/ConfigController.h"
#include "client/devkit/DevKit.h"
#include "client/devkit/DevKitController.h"
#include "client/devkit/FilesystemController.h"
#include "client/devkit/FirmwareController.h"
#include "client/devkit/IcErrorNotification.h"
#include "tests/support/FakeNotification.h"
#include "tests/support/FakeStacks.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

namespace {

using test::Bytes;

// Keeps what the kit object does to its stack; nothing is ever sent.
class BookkeepingStack : public test::ScriptedDkStack {
public:
    // Counts each connect and marks the stack open, always succeeding.
    bool connect() override
    {
        ++connects;
        connected = true;
        return true;
    }
    // The count and the flag change before the optional throw, so a failing close is still counted
    // and leaves the stack reading as closed.
    bool disconnect() override
    {
        ++disconnects;
        connected = false;
        if (failDisconnect) {
            throw std::runtime_error("port vanished");
        }
        return true;
    }
    bool isConnected() const override { return connected; }
    // Keeps the listener the kit object registers, so a test can later raise a link loss through
    // it as the stack would.
    bool setDkStackListener(DkStackListener* listener) override
    {
        stackListener = listener;
        return true;
    }
    // Records only whether the last call cleared the listener, which destruction is expected to
    // do.
    void setNotificationListener(NotificationListener* listener) override
    {
        notificationListenerCleared = listener == nullptr;
    }
    void addDkNotificationPayloadParser(DkNotificationId id, const DkNotificationPayloadParser* parser) override
    {
        parsers.emplace_back(id, parser);
    }
    // std::erase removes every equal pair, so after destruction the list is empty only if the kit
    // object removed each parser it added.
    void removeDkNotificationPayloadParser(DkNotificationId id, const DkNotificationPayloadParser* parser) override
    {
        std::erase(parsers, std::pair{id, parser});
    }

    int connects = 0;
    int disconnects = 0;
    bool connected = false;
    bool failDisconnect = false;
    bool notificationListenerCleared = false;
    DkStackListener* stackListener = nullptr;
    std::vector<std::pair<DkNotificationId, const DkNotificationPayloadParser*>> parsers;
};

// Builds a plain kit object over the bookkeeping stack; parse wraps a payload in a fake
// notification and runs it through the kit object's parser.
class DevKitTest : public ::testing::Test {
protected:
    std::shared_ptr<DkNotificationPayloadInfo> parse(DkNotificationId id, const Bytes& payload)
    {
        test::FakeNotification notification(id, payload);
        return kit.parse(notification);
    }

    std::shared_ptr<BookkeepingStack> stack = std::make_shared<BookkeepingStack>();
    DevKit kit{stack};
};

// One IC-error case: the payload, the expected text, and the error-level log lines expected in
// order.
struct IcErrorCase {
    const char* name;
    Bytes payload;
    std::string text;
    std::vector<std::string> errorLog;
};

TEST_F(DevKitTest, IcErrorPayloads)
{
    // These cases show the payload layout: byte 0 is the slot id, bytes 1-2 the active mask and
    // bytes 3-4 the cleared mask, both big-endian, with bit 0 as SHORT_CIRCUIT up to bit 8 as
    // MAX_ERROR. A bit set in both masks is reported in neither. A mask left with bits above 8 is
    // logged whole in hex. For example, active 0xFE00 minus cleared 0x8000 leaves 0x7E00, logged
    // as 7e00, while the cleared mask keeps nothing and logs nothing.
    const IcErrorCase cases[] = {
        {"active only", {0x01, 0x00, 0x03, 0x00, 0x02}, "Slot ID: 1\nError: SHORT_CIRCUIT, State: ACTIVE\n", {}},
        {"cleared only", {0x02, 0x00, 0x00, 0x00, 0x90},
         "Slot ID: 2\nError: OVT, State: CLEARED\nError: MAX_POWER, State: CLEARED\n", {}},
        {"active before cleared", {0x00, 0x00, 0x01, 0x01, 0x00},
         "Slot ID: 0\nError: SHORT_CIRCUIT, State: ACTIVE\nError: MAX_ERROR, State: CLEARED\n", {}},
        {"set in both", {0x07, 0x00, 0xFF, 0x00, 0xFF}, "Slot ID: 7\n", {}},
        {"set in neither", {0xFF, 0x00, 0x00, 0x00, 0x00}, "Slot ID: 255\n", {}},
        {"every error in bit order", {0x03, 0x01, 0xFF, 0x00, 0x00},
         "Slot ID: 3\n"
         "Error: SHORT_CIRCUIT, State: ACTIVE\nError: UVLO, State: ACTIVE\nError: UVLO12, State: ACTIVE\n"
         "Error: IDAC, State: ACTIVE\nError: OVT, State: ACTIVE\nError: OVV, State: ACTIVE\n"
         "Error: OVLO12, State: ACTIVE\nError: MAX_POWER, State: ACTIVE\nError: MAX_ERROR, State: ACTIVE\n", {}},
        {"bit 9 beside a known one", {0x01, 0x02, 0x01, 0x00, 0x00},
         "Slot ID: 1\nError: SHORT_CIRCUIT, State: ACTIVE\n", {"Unsupported error mask: 201"}},
        {"the mask logged is the one of its state", {0x04, 0xFE, 0x00, 0x80, 0x00}, "Slot ID: 4\n",
         {"Unsupported error mask: 7e00"}},
        {"high bits in both states", {0x05, 0x04, 0x20, 0x08, 0x00}, "Slot ID: 5\nError: OVV, State: ACTIVE\n",
         {"Unsupported error mask: 420", "Unsupported error mask: 800"}},
        {"a known bit in both, a high one cleared", {0x06, 0x00, 0x01, 0x80, 0x01}, "Slot ID: 6\n",
         {"Unsupported error mask: 8000"}},
    };
    for (const IcErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture logs;
        std::shared_ptr<DkNotificationPayloadInfo> info = parse(EventId_IcError, c.payload);
        ASSERT_NE(info, nullptr);
        ASSERT_NE(dynamic_cast<IcErrorNotification*>(info.get()), nullptr);
        EXPECT_EQ(info->toString(), c.text);
        // Only error-level lines are compared; lower levels may appear freely.
        std::vector<std::string> errorLog;
        for (const test::LogLine& line : logs.lines()) {
            if (line.level == spdlog::level::err) {
                errorLog.push_back(line.text);
            }
        }
        EXPECT_EQ(errorLog, c.errorLog);
    }
}

TEST_F(DevKitTest, IcErrorFieldsKeepActiveEntriesFirst)
{
    // Active mask 0x0022 gives UVLO and OVV, and cleared mask 0x0011 gives SHORT_CIRCUIT and OVT.
    // The active entries come first, then the cleared ones, each group in bit order.
    auto info = std::dynamic_pointer_cast<IcErrorNotification>(parse(EventId_IcError, {0x09, 0x00, 0x22, 0x00, 0x11}));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getSlotId(), 9);
    const IcErrorNotification::Errors expected{{IcErrorNotification::UVLO, IcErrorNotification::ACTIVE},
                                               {IcErrorNotification::OVV, IcErrorNotification::ACTIVE},
                                               {IcErrorNotification::SHORT_CIRCUIT, IcErrorNotification::CLEARED},
                                               {IcErrorNotification::OVT, IcErrorNotification::CLEARED}};
    EXPECT_EQ(info->getErrors(), expected);
}

TEST_F(DevKitTest, IcErrorPayloadOfAnyOtherLengthIsRefused)
{
    // Only a five-byte payload is accepted: empty, four-byte and six-byte payloads each throw the
    // same runtime_error.
    for (const Bytes& payload : {Bytes{}, Bytes{1, 0, 1, 0}, Bytes{1, 0, 1, 0, 0, 0}}) {
        SCOPED_TRACE(payload.size());
        EXPECT_EQ(test::whatOf<std::runtime_error>([&] { parse(EventId_IcError, payload); }),
                  "Error while parsing IcErrorNotification");
    }
}

TEST_F(DevKitTest, OtherNotificationsAreNotItsToParse)
{
    // Any other id yields no payload info, whether its payload would suit an IC error or is too
    // short, so the id decides before the length is looked at.
    for (DkNotificationId id : {EventId_ButtonStateChanged, EventId_SliderEvent, EventId_ForceData,
                                EventId_WaveformDone, EventId_SensingData}) {
        SCOPED_TRACE(int(id));
        EXPECT_EQ(parse(id, {0x01, 0x00, 0x03, 0x00, 0x02}), nullptr);
        EXPECT_EQ(parse(id, {0x01}), nullptr);
    }
}

TEST_F(DevKitTest, GettersMakeEachControllerOnceAndSendNothing)
{
    DevKitController* control = kit.getDevKitController();
    ConfigController* config = kit.getConfigController();
    FilesystemController* files = kit.getFilesystemController();
    FirmwareController* firmware = kit.getFirmwareController();
    // Cast to void* so one loop can check four unrelated pointer types.
    for (void* controller : {static_cast<void*>(control), static_cast<void*>(config), static_cast<void*>(files),
                             static_cast<void*>(firmware)}) {
        EXPECT_NE(controller, nullptr);
    }
    // Repeated calls return the same controllers, and creating them sends nothing over the stack.
    EXPECT_EQ(kit.getDevKitController(), control);
    EXPECT_EQ(kit.getConfigController(), config);
    EXPECT_EQ(kit.getFilesystemController(), files);
    EXPECT_EQ(kit.getFirmwareController(), firmware);
    EXPECT_TRUE(stack->sent().empty());
}

TEST_F(DevKitTest, ForwardsToItsStack)
{
    EXPECT_EQ(kit.getStack(), stack.get());
    // The kit object passes through the stack's connection text and reads the stack's connected
    // flag afresh on each call.
    EXPECT_EQ(kit.getConnectionInfos(), "scripted");
    EXPECT_FALSE(kit.isConnected());
    stack->connected = true;
    EXPECT_TRUE(kit.isConnected());
}

// Counts its calls into a log shared by several listeners.
class NamedListener : public DevKitListener {
public:
    NamedListener(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    void dkDisconnected() override { log_.push_back(name_); }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

class ConnectableDevKitTest : public ::testing::Test {
protected:
    // Raises a link loss the way the stack would, through the listener the kit object registered;
    // fails the test if none was registered.
    void loseLink()
    {
        ASSERT_NE(stack->stackListener, nullptr);
        stack->stackListener->stackDisconnectedInd();
    }

    std::shared_ptr<BookkeepingStack> stack = std::make_shared<BookkeepingStack>();
    std::vector<std::string> log;
    NamedListener a{"a", log};
    NamedListener b{"b", log};
};

TEST_F(ConnectableDevKitTest, OpensNothingUntilAsked)
{
    ConnectableDevKit kit(stack);
    // Construction registers a stack listener and one payload parser but opens nothing; connect
    // and disconnect then reach the stack once per call.
    EXPECT_NE(stack->stackListener, nullptr);
    EXPECT_EQ(stack->parsers.size(), 1u);
    EXPECT_EQ(stack->connects, 0);
    EXPECT_TRUE(kit.connect());
    EXPECT_TRUE(kit.isConnected());
    EXPECT_TRUE(kit.disconnect());
    EXPECT_TRUE(kit.connect());
    EXPECT_EQ(stack->connects, 2);
    EXPECT_EQ(stack->disconnects, 1);
}

TEST_F(ConnectableDevKitTest, ListenersInOrderDuplicatesIncluded)
{
    ConnectableDevKit kit(stack);
    kit.addDevKitListener(a);
    kit.addDevKitListener(b);
    // Adding the same listener twice gets it reported twice, in the order it was added.
    kit.addDevKitListener(a);
    loseLink();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a"}));

    log.clear();
    kit.removeDevKitListener(a);  // the first entry only
    loseLink();
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));

    log.clear();
    kit.removeDevKitListener(a);
    kit.removeDevKitListener(a);  // absent: nothing happens
    loseLink();
    EXPECT_EQ(log, (std::vector<std::string>{"b"}));
}

// The connected flag is down as soon as the link is lost, while the report is
// still on its way up: the destructor must close the stack all the same.
TEST_F(ConnectableDevKitTest, DestructionClosesTheStackWhateverItsFlagSays)
{
    // With the stack flag both up and down, destruction still closes the stack exactly once,
    // clears the notification listener and removes the parser.
    for (bool connected : {true, false}) {
        SCOPED_TRACE(connected);
        auto fresh = std::make_shared<BookkeepingStack>();
        {
            ConnectableDevKit kit(fresh);
            // Makes a controller first, so destruction is checked with one in place.
            kit.getDevKitController();
            fresh->connected = connected;
        }
        EXPECT_EQ(fresh->disconnects, 1);
        EXPECT_TRUE(fresh->notificationListenerCleared);
        EXPECT_TRUE(fresh->parsers.empty());
        EXPECT_EQ(fresh.use_count(), 1);  // both references of the kit object released
    }
}

TEST_F(ConnectableDevKitTest, DestructionSwallowsAFailingClose)
{
    // The close throws while the stack is marked open; destruction must still complete, having
    // tried the close once and cleared the notification listener.
    stack->failDisconnect = true;
    stack->connected = true;
    EXPECT_NO_THROW({ ConnectableDevKit kit(stack); });
    EXPECT_EQ(stack->disconnects, 1);
    EXPECT_TRUE(stack->notificationListenerCleared);
}

}  // namespace
