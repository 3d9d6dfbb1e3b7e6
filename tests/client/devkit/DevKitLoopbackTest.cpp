// The kit object over a real TCP stack against the emulated kit: link-loss
// reports to the listeners, destruction racing a link loss, and IC-error
// notifications pushed by the kit.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/devkit/DevKit.h"
#include "client/link/DkStackBuilder.h"
#include "client/link/TimerService.h"
#include "tests/support/KitEmulator.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NotificationRecorder.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TimeScale.h"

namespace {

using namespace std::chrono_literals;

const auto kWait = test::scaled(10s);

// A log of names appended from any thread.
class SharedLog {
public:
    void append(const std::string& entry)
    {
        std::lock_guard<std::mutex> guard(lock_);
        entries_.push_back(entry);
        changed_.notify_all();
    }
    bool waitSize(size_t size)
    {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, kWait, [&] { return entries_.size() >= size; });
    }
    std::vector<std::string> entries()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return entries_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> entries_;
};

class NamedListener : public DevKitListener {
public:
    NamedListener(std::string name, SharedLog& log) : name_(std::move(name)), log_(log) {}
    void dkDisconnected() override { log_.append(name_); }

private:
    std::string name_;
    SharedLog& log_;
};

class DevKitLoopbackTest : public ::testing::Test {
protected:
    DevKitLoopbackTest() : builder(timers) {}

    // `keep`, when given, receives a second reference to the stack.
    std::unique_ptr<ConnectableDevKit> makeKit(std::shared_ptr<DkStack>* keep = nullptr)
    {
        std::shared_ptr<DkStack> stack = builder.buildTcpDkStack("127.0.0.1", emulator.port());
        stack->setNotificationListener(&notifications);
        if (keep != nullptr) {
            *keep = stack;
        }
        return std::make_unique<ConnectableDevKit>(stack);
    }

    // Opens the kit object's link and waits until the emulator serves it.
    void open(ConnectableDevKit& kit)
    {
        ASSERT_TRUE(kit.connect());
        ASSERT_TRUE(emulator.waitConnections(++connections, kWait));
    }

    test::KitEmulator emulator;
    DefaultTimerService timers;
    DkStackBuilder builder;
    test::RecordingNotifications notifications;
    int connections = 0;
};

TEST_F(DevKitLoopbackTest, UnaskedLinkLossReachesEveryListenerOnceInOrder)
{
    SharedLog log;
    NamedListener a("a", log), b("b", log), c("c", log);
    auto kit = makeKit();
    kit->addDevKitListener(a);
    kit->addDevKitListener(b);
    kit->addDevKitListener(c);
    open(*kit);

    emulator.drop();
    ASSERT_TRUE(log.waitSize(3));
    EXPECT_FALSE(kit->isConnected());
    kit->disconnect();  // joins the receive thread: nothing more can arrive
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"a", "b", "c"}));

    // The same stack opens again and reports the next loss again.
    kit->removeDevKitListener(b);
    open(*kit);
    emulator.drop();
    ASSERT_TRUE(log.waitSize(5));
    kit->disconnect();
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"a", "b", "c", "a", "c"}));
}

TEST_F(DevKitLoopbackTest, RequestedDisconnectReachesNoListener)
{
    SharedLog log;
    NamedListener a("a", log);
    auto kit = makeKit();
    kit->addDevKitListener(a);
    open(*kit);
    EXPECT_TRUE(kit->isConnected());

    EXPECT_TRUE(kit->disconnect());  // returns once the receive thread has ended
    EXPECT_FALSE(kit->isConnected());
    kit.reset();
    EXPECT_TRUE(log.entries().empty());
}

// Stays in its report a little, so that the kit object's destruction meets a
// report in progress.
class SlowListener : public DevKitListener, public test::CallCount {
public:
    void dkDisconnected() override
    {
        ++inside;
        bump();
        std::this_thread::sleep_for(1ms);
        --inside;
    }

    std::atomic<int> inside{0};
};

// The loss report runs on the receive thread after the connected flag went
// down. Destroying the kit object then must wait for that thread instead of
// freeing the listeners' list under it. Half the rounds destroy the kit object
// while a listener is known to be running, the other half right after the
// link drops, wherever the report then is. The test keeps a reference to the
// stack so that only the kit object's own destruction can end that thread.
TEST_F(DevKitLoopbackTest, DestroyingTheKitObjectDuringALinkLoss)
{
    SlowListener listener;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const bool whileReporting = round % 2 == 0;
        std::shared_ptr<DkStack> stack;
        auto kit = makeKit(&stack);
        kit->addDevKitListener(listener);
        open(*kit);
        const int before = listener.calls();
        emulator.drop();
        if (whileReporting) {
            ASSERT_TRUE(listener.waitCalls(before + 1, kWait));
        }
        kit.reset();
        EXPECT_EQ(listener.inside.load(), 0);
    }
}

TEST_F(DevKitLoopbackTest, IcErrorNotificationsFromTheKit)
{
    struct Row {
        const char* name;
        std::vector<uint8_t> payload;
        std::optional<std::string> text;  // none: delivered without payload information
    };
    const Row rows[] = {
        {"well formed", {0x01, 0x00, 0x03, 0x00, 0x02}, "Slot ID: 1\nError: SHORT_CIRCUIT, State: ACTIVE\n"},
        {"one byte short", {0x01, 0x00, 0x03, 0x00}, std::nullopt},
        {"one byte over", {0x01, 0x00, 0x03, 0x00, 0x02, 0x00}, std::nullopt},
    };
    test::LogCapture logs(spdlog::level::warn);
    auto kit = makeKit();
    open(*kit);
    size_t count = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        logs.clear();
        ASSERT_TRUE(emulator.notify(EventId_IcError, row.payload));
        std::shared_ptr<DkNotification> received = notifications.waitNth(++count);
        ASSERT_NE(received, nullptr);
        EXPECT_EQ(received->getNotificationId(), EventId_IcError);
        EXPECT_EQ(received->getPayload(), row.payload);
        if (row.text) {
            ASSERT_NE(received->getPayloadInfo(), nullptr);
            EXPECT_EQ(received->getPayloadInfo()->toString(), *row.text);
        } else {
            EXPECT_EQ(received->getPayloadInfo(), nullptr);
            EXPECT_TRUE(
                logs.contains("Error while parsing notification payload: Error while parsing IcErrorNotification"));
        }
    }
}

}  // namespace
