// Force-data, waveform-done and sensing-data notifications pushed by the
// emulated kit over a real TCP stack, as the program's notification printer
// shows them: by id alone until the kit object has made their monitor,
// decoded while it exists, and by id alone again once the kit object is gone
// while the link stays open.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/shell/KitshNotificationProcessor.h"
#include "client/controllers/ForceMonitorController.h"
#include "client/controllers/RealtimeButtonSensorController.h"
#include "client/controllers/WaveformDoneController.h"
#include "client/devkit/DevKit.h"
#include "client/link/DkStackBuilder.h"
#include "client/link/TimerService.h"
#include "tests/support/KitEmulator.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TimeScale.h"

namespace {

using namespace std::chrono_literals;

const auto kWait = test::scaled(10s);

// The program's printer on a string, and a count of the blocks it printed.
class PrintedNotifications : public NotificationListener, public test::CallCount {
public:
    void notificationReceived(const std::shared_ptr<DkNotification>& notification) override
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            printer_.notificationReceived(notification);
        }
        bump();
    }

    // What was printed since the last call.
    std::string take()
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::string text = out_.str();
        out_.str({});
        return text;
    }

private:
    std::mutex lock_;
    std::ostringstream out_;
    KitshNotificationProcessor printer_{out_};
};

std::string block(const std::string& idName, const std::string& payload = {})
{
    return "*** Notification received ***\nNotification ID: " + idName + "\n" +
           (payload.empty() ? "" : "Notification payload: " + payload) + "*****************************\n";
}

const std::vector<uint8_t> kForce{0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x2A};
const std::vector<uint8_t> kDone{0x00, 0x01};
const std::vector<uint8_t> kSensing{0x01, 0x03, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x01, 0x00};

TEST(MonitorNotificationsLoopbackTest, DecodedWhileTheirMonitorExists)
{
    test::KitEmulator emulator;
    DefaultTimerService timers;
    DkStackBuilder builder(timers);
    PrintedNotifications printed;
    std::shared_ptr<DkStack> stack = builder.buildTcpDkStack("127.0.0.1", emulator.port());
    stack->setNotificationListener(&printed);
    ASSERT_TRUE(stack->connect());
    ASSERT_TRUE(emulator.waitConnections(1, kWait));
    auto kit = std::make_unique<DevKit>(stack);
    int count = 0;

    // Pushes one notification and waits until it is printed.
    auto push = [&](DkNotificationId id, const std::vector<uint8_t>& payload) {
        ASSERT_TRUE(emulator.notify(id, payload));
        ASSERT_TRUE(printed.waitCalls(++count, kWait));
    };

    push(EventId_ForceData, kForce);
    push(EventId_WaveformDone, kDone);
    push(EventId_SensingData, kSensing);
    EXPECT_EQ(printed.take(), block("EventId_ForceData") + block("EventId_WaveformDone") +
                                  block("EventId_SensingData"));

    kit->getForceMonitorController();
    kit->getWaveformDoneController();
    kit->getRealtimeButtonSensorController();
    push(EventId_ForceData, kForce);
    push(EventId_WaveformDone, kDone);
    push(EventId_SensingData, kSensing);
    push(EventId_WaveformDone, {0x00});  // too short to decode
    // A text without its own line end shares its line with the closing stars.
    EXPECT_EQ(printed.take(),
              block("EventId_ForceData", "ForceDataEventNotification: SlotId: 1 ChannelId: 2 Force: -2 time: 42") +
                  block("EventId_WaveformDone", "WaveformDoneEventNotification: SlotId: 0 ChannelId: 1") +
                  block("EventId_SensingData",
                        "RealtimeButtonSensorEventNotification: ButtonCount: 1\n"
                        "ButtonId: 3 Force: 100 TimeStamp: 256\n") +
                  block("EventId_WaveformDone"));

    // The link outlives the kit object: nothing reaches its freed monitors.
    kit.reset();
    push(EventId_ForceData, kForce);
    push(EventId_SensingData, kSensing);
    EXPECT_EQ(printed.take(), block("EventId_ForceData") + block("EventId_SensingData"));
    stack->disconnect();
}

}  // namespace
