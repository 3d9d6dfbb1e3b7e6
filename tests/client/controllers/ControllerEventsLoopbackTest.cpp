// Button and slider events pushed by the emulated kit over a real TCP stack:
// decoded from the moment the kit object makes the controller, and no longer
// once it is gone, even while events keep arriving on the receive thread.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/controllers/ButtonController.h"
#include "client/controllers/SliderController.h"
#include "client/devkit/DevKit.h"
#include "client/link/DkStackBuilder.h"
#include "client/link/TimerService.h"
#include "tests/client/link/Frames.h"
#include "tests/support/KitEmulator.h"
#include "tests/support/NotificationRecorder.h"
#include "tests/support/TimeScale.h"

namespace {

using namespace std::chrono_literals;
using test::Bytes;

const auto kWait = test::scaled(10s);

const Bytes kButtonEvent{0x03, 0x01, 0x00};
const Bytes kSliderEvent{0x02, 0x01, 0x7F};
constexpr const char* kButtonText = "ButtonEventNotification: button id: 3 state: RELEASED stage: 0";
constexpr const char* kSliderText = "SliderEventNotification: sliderId: 2 touchDetected: 1 value: 127";

class ControllerEventsLoopbackTest : public ::testing::Test {
protected:
    ControllerEventsLoopbackTest() : builder(timers) {}

    // A stack on its own, open, its notifications going to `notifications`.
    std::shared_ptr<DkStack> openStack()
    {
        std::shared_ptr<DkStack> stack = builder.buildTcpDkStack("127.0.0.1", emulator.port());
        stack->setNotificationListener(&notifications);
        EXPECT_TRUE(stack->connect());
        EXPECT_TRUE(emulator.waitConnections(++connections, kWait));
        return stack;
    }

    // Pushes one notification and returns the payload text it arrived with;
    // nothing when it came undecoded.
    std::optional<std::string> push(DkNotificationId id, const Bytes& payload)
    {
        EXPECT_TRUE(emulator.notify(id, payload));
        std::shared_ptr<DkNotification> received = notifications.waitNth(++count, kWait);
        if (received == nullptr) {
            ADD_FAILURE() << "notification " << count << " did not arrive";
            return std::nullopt;
        }
        EXPECT_EQ(received->getNotificationId(), id);
        if (!received->getPayloadInfo()) {
            return std::nullopt;
        }
        return received->getPayloadInfo()->toString();
    }

    test::KitEmulator emulator;
    DefaultTimerService timers;
    DkStackBuilder builder;
    test::RecordingNotifications notifications;
    int connections = 0;
    size_t count = 0;
};

TEST_F(ControllerEventsLoopbackTest, EventsAreDecodedWhileTheControllerExists)
{
    std::shared_ptr<DkStack> stack = openStack();
    {
        DevKit kit(stack);
        EXPECT_EQ(push(EventId_ButtonStateChanged, kButtonEvent), std::nullopt);
        EXPECT_EQ(push(EventId_SliderEvent, kSliderEvent), std::nullopt);

        kit.getButtonController();
        EXPECT_EQ(push(EventId_ButtonStateChanged, kButtonEvent), kButtonText);
        EXPECT_EQ(push(EventId_SliderEvent, kSliderEvent), std::nullopt);

        kit.getSliderController();
        EXPECT_EQ(push(EventId_SliderEvent, kSliderEvent), kSliderText);
        EXPECT_EQ(push(EventId_ButtonStateChanged, kButtonEvent), kButtonText);
    }
    // The stack lives on, its link open: the kit object took its parsers away.
    EXPECT_EQ(push(EventId_ButtonStateChanged, kButtonEvent), std::nullopt);
    EXPECT_EQ(push(EventId_SliderEvent, kSliderEvent), std::nullopt);
    stack->disconnect();
}

// The kit object (and with it both controllers) is destroyed while a burst of
// events is being parsed on the receive thread of a stack that stays open.
// Destruction must wait for a parse in progress and leave no parser behind:
// every event is either decoded whole or not at all, and the first one after
// the burst comes undecoded.
TEST_F(ControllerEventsLoopbackTest, DestroyingTheKitObjectWhileEventsArrive)
{
    constexpr int kRounds = 20;
    constexpr int kPairsPerBurst = 200;
    Bytes burst;
    for (int i = 0; i < kPairsPerBurst; ++i) {
        const auto seq = static_cast<uint8_t>(i);
        for (const Bytes& frame : {test::frameOf(test::messageOf(seq, 0, EventId_ButtonStateChanged, kButtonEvent)),
                                   test::frameOf(test::messageOf(seq, 0, EventId_SliderEvent, kSliderEvent))}) {
            burst.insert(burst.end(), frame.begin(), frame.end());
        }
    }

    std::shared_ptr<DkStack> stack = openStack();
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        auto kit = std::make_unique<DevKit>(stack);
        kit->getButtonController();
        kit->getSliderController();
        const size_t before = count;
        ASSERT_TRUE(emulator.raw(burst));
        // Half the rounds wait for the stream to flow, the others destroy at once.
        if (round % 2 == 0) {
            ASSERT_NE(notifications.waitNth(before + 1, kWait), nullptr);
        }
        kit.reset();
        count += 2 * kPairsPerBurst;
        ASSERT_NE(notifications.waitNth(count, kWait), nullptr);
        EXPECT_EQ(push(EventId_ButtonStateChanged, kButtonEvent), std::nullopt);

        const auto received = notifications.received();
        for (size_t i = before; i < before + 2 * kPairsPerBurst; ++i) {
            if (const auto& info = received[i]->getPayloadInfo()) {
                const bool button = received[i]->getNotificationId() == EventId_ButtonStateChanged;
                EXPECT_EQ(info->toString(), button ? kButtonText : kSliderText) << i;
            }
        }
    }
    stack->disconnect();
}

}  // namespace
