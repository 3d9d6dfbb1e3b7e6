#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/fmt/bin_to_hex.h>

#include "client/link/ApplicationLayer.h"
#include "client/link/DataLinkLayer.h"
#include "tests/client/link/LinkTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::frameOf;
using test::messageOf;

class RecordingListener : public NotificationListener {
public:
    void notificationReceived(const std::shared_ptr<DkNotification>& notification) override
    {
        std::lock_guard<std::mutex> guard(lock);
        received.push_back(notification);
    }
    std::mutex lock;
    std::vector<std::shared_ptr<DkNotification>> received;
};

struct TextInfo : DkNotificationPayloadInfo {
    explicit TextInfo(std::string t) : text(std::move(t)) {}
    std::string toString() const override { return text; }
    std::string text;
};

class FixedParser : public DkNotificationPayloadParser {
public:
    explicit FixedParser(std::string text, bool throws = false) : text_(std::move(text)), throws_(throws) {}
    std::shared_ptr<DkNotificationPayloadInfo> parse(DkNotification& notification) const override
    {
        if (throws_) {
            throw std::runtime_error("bad payload");
        }
        return std::make_shared<TextInfo>(text_ + std::to_string(notification.getPayload().size()));
    }

private:
    std::string text_;
    bool throws_;
};

class CountingDisconnectListener : public ApplicationLayer::DisconnectListener {
public:
    void stackDisconnected() override { ++calls; }
    std::atomic<int> calls{0};
};

class ApplicationLayerTest : public ::testing::Test {
protected:
    ApplicationLayerTest() : app(timers, 5000ms), link(timers, 2000ms)
    {
        AbstractLayer::connect(link, app);
        AbstractLayer::connect(phys, link);
        app.setDisconnectListener(&disconnects);
        EXPECT_TRUE(app.connect());
    }

    // Answers the request with sequence number `seq` through the whole chain.
    void answer(uint8_t seq, uint8_t flags, const Bytes& payload = {}, uint8_t id = 0xFF)
    {
        phys.inject(frameOf(messageOf(seq, flags, id, payload)));
    }

    test::LogCapture logs{spdlog::level::debug};
    DefaultTimerService timers;
    test::FakePhysicalLayer phys;
    ApplicationLayer app;
    DataLinkLayer link;
    CountingDisconnectListener disconnects;
};

TEST_F(ApplicationLayerTest, RequestMessageAndCompletedResponse)
{
    auto request = app.sendRequest(0xFF, nullptr, 0, std::nullopt);
    EXPECT_EQ(phys.sent().at(0), frameOf({0x10, 0x00, 0x00, 0xFF, 0x00, 0x00}));
    EXPECT_EQ(request->getStatus(), DkRequest::WAITING_RESPONSE);

    answer(0, 0x01, {0xAB, 0xCD});
    EXPECT_EQ(request->waitResponse(), DkRequest::COMPLETED);
    EXPECT_EQ(request->getResponse()->getResponsePayload(), (Bytes{0xAB, 0xCD}));
    EXPECT_TRUE(logs.contains("[APP_LAYER] >> CMD_ID=255, SEQ_NB=0, PAYLOAD_LEN=0"));
    EXPECT_TRUE(logs.contains("[APP_LAYER] << CMD_ID=255, SEQ_NB=0, PAYLOAD_LEN=2, Status=0"));
    EXPECT_TRUE(logs.contains("Request status: pending => waiting response"));
    EXPECT_TRUE(logs.contains("Request status: waiting response => completed"));
}

TEST_F(ApplicationLayerTest, SequenceNumbersWrapAndFailedSendsUseTheirNumber)
{
    const uint8_t payload[] = {7};
    for (int i = 0; i < 256; ++i) {
        auto request = app.sendRequest(2, payload, 1, std::nullopt);
        answer(static_cast<uint8_t>(i), 0x01);
        ASSERT_EQ(request->waitResponse(), DkRequest::COMPLETED) << i;
    }
    EXPECT_EQ(phys.sent().at(255), frameOf({0x10, 255, 0x00, 0x02, 0x00, 0x01, 7}));

    phys.refuseSends();
    EXPECT_EQ(app.sendRequest(2, nullptr, 0, std::nullopt)->waitResponse(), DkRequest::SEND_FAILED);
    EXPECT_EQ(phys.sent().at(256)[4], 0);  // the 257th request had sequence number 0
    EXPECT_TRUE(logs.contains("Request status: pending => failed to send request"));
}

TEST_F(ApplicationLayerTest, ResponseStatusesReject)
{
    // The texts of the statuses 1 to 7.
    const std::string texts[] = {
        "Command not supported",
        "Command not supported in current mode",
        "Request format error",
        "Version mismatch",
        "Response error",
        "Response encoding error",
        "",
    };
    for (uint8_t status = 1; status <= 7; ++status) {
        SCOPED_TRACE(int(status));
        auto request = app.sendRequest(2, nullptr, 0, std::nullopt);
        answer(static_cast<uint8_t>(status - 1), static_cast<uint8_t>((status << 1) | 1));
        ASSERT_EQ(request->waitResponse(), DkRequest::REJECTED);
        EXPECT_EQ(request->getDetails(), texts[status - 1]);
        EXPECT_EQ(request->getResponse(), nullptr);
    }
    EXPECT_EQ(ApplicationLayer::statusText(1), "Command not supported");
    EXPECT_EQ(ApplicationLayer::statusText(7), "");
    EXPECT_TRUE(logs.contains("Request error: Command not supported (id=1)"));
    EXPECT_TRUE(logs.contains("Request error:  (id=7)"));
}

TEST_F(ApplicationLayerTest, InvalidAndUnmatchedMessages)
{
    RecordingListener listener;
    app.setNotificationListener(&listener);
    Bytes longer = messageOf(0, 0x01, 2, {1, 2});
    longer[5] = 3;
    Bytes shorter = messageOf(0, 0x01, 2, {1, 2});
    shorter[5] = 1;
    phys.inject(frameOf(longer));
    phys.inject(frameOf(shorter));
    phys.inject(frameOf({0x10, 0, 1, 2, 0}));
    phys.inject(frameOf({0x11, 0, 1, 2, 0, 0}));
    EXPECT_EQ(logs.count("Ignore invalid message: " + fmt::format("{:X}", spdlog::to_hex(longer))), 1u);
    EXPECT_EQ(logs.lines().size(), 4u);

    answer(42, 0x01);
    EXPECT_TRUE(logs.contains("No request found for response received : 42"));
    EXPECT_TRUE(listener.received.empty());
}

TEST_F(ApplicationLayerTest, NotificationsThroughParsersToTheListener)
{
    // Without a listener nothing is parsed.
    FixedParser parser("parsed ");
    FixedParser throwing("", true);
    app.addDkNotificationPayloadParser(EventId_IcError, &parser);
    phys.inject(frameOf(messageOf(0, 0x00, EventId_IcError, {1})));
    EXPECT_TRUE(logs.contains("Ignore notification: NotificationListener not set"));

    RecordingListener listener;
    app.setNotificationListener(&listener);
    app.addDkNotificationPayloadParser(EventId_SliderEvent, &throwing);
    phys.inject(frameOf(messageOf(9, 0x00, EventId_IcError, {1, 2, 3})));
    phys.inject(frameOf(messageOf(0, 0x11, EventId_SliderEvent, {})));  // flags 0x11: not a response
    phys.inject(frameOf(messageOf(0, 0x00, 9, {})));

    ASSERT_EQ(listener.received.size(), 3u);
    EXPECT_EQ(listener.received[0]->toString(), "DK notification: EventId_IcError[parsed 3]");
    EXPECT_EQ(listener.received[0]->getPayload(), (Bytes{1, 2, 3}));
    EXPECT_EQ(listener.received[1]->getPayloadInfo(), nullptr);
    EXPECT_TRUE(logs.contains("Error while parsing notification payload: bad payload"));
    EXPECT_EQ(listener.received[2]->toString(), "DK notification: ");

    // Removal only takes effect for the parser that is registered.
    app.removeDkNotificationPayloadParser(EventId_IcError, &throwing);
    app.removeDkNotificationPayloadParser(EventId_SliderEvent, &throwing);
    phys.inject(frameOf(messageOf(0, 0x00, EventId_IcError, {})));
    phys.inject(frameOf(messageOf(0, 0x00, EventId_SliderEvent, {})));
    EXPECT_EQ(listener.received[3]->toString(), "DK notification: EventId_IcError[parsed 0]");
    EXPECT_EQ(listener.received[4]->toString(), "DK notification: EventId_SliderEvent");
}

TEST_F(ApplicationLayerTest, TimeoutEndsTheWaitAndLateResponsesAreIgnored)
{
    auto request = app.sendRequest(2, nullptr, 0, 1ms);
    EXPECT_EQ(request->waitResponse(), DkRequest::TIMED_OUT);
    EXPECT_TRUE(logs.contains("Request timeout"));
    EXPECT_TRUE(logs.contains("Request status: waiting response => timeout"));
    answer(0, 0x01);
    EXPECT_TRUE(logs.contains("No request found for response received : 0"));
    EXPECT_EQ(request->getStatus(), DkRequest::TIMED_OUT);
}

TEST_F(ApplicationLayerTest, ManyTimeoutsReleasedByTheirOwnTimer)
{
    // The waiting side lets go first, so the timeout action often holds the
    // last reference to its request and timer when it finishes.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(app.sendRequest(2, nullptr, 0, 1ms)->waitResponse(), DkRequest::TIMED_OUT);
    }
}

TEST_F(ApplicationLayerTest, LinkLossCancelsOutstandingRequestsOnce)
{
    auto waiting = std::async(std::launch::async, [&] {
        return app.sendRequest(2, nullptr, 0, std::nullopt)->waitResponse();
    });
    phys.waitSent(1);
    phys.loseLink();
    EXPECT_EQ(waiting.get(), DkRequest::CANCELLED);
    phys.loseLink();
    EXPECT_EQ(disconnects.calls, 1);
    EXPECT_FALSE(app.isConnected());
    EXPECT_TRUE(logs.contains("Cancelling all requests in WAITING_RESPONSE or PENDING state"));
    // Pending or already waiting, depending on how far the sender got.
    EXPECT_EQ(logs.count("Request status: waiting response => Unknown") +
                  logs.count("Request status: pending => Unknown"),
              1u);
}

TEST_F(ApplicationLayerTest, LinkLossIsReportedBeforeTheWaitingCallerIsReleased)
{
    // Released first, a command could end the program before the loss is reported.
    struct StatusAtReport : ApplicationLayer::DisconnectListener {
        std::shared_ptr<DkRequest> request;
        std::optional<DkRequest::Status> seen;
        void stackDisconnected() override { seen = request->getStatus(); }
    } observer;
    app.setDisconnectListener(&observer);
    observer.request = app.sendRequest(2, nullptr, 0, std::nullopt);
    std::thread receiver([&] { phys.loseLink(); });
    EXPECT_EQ(observer.request->waitResponse(), DkRequest::CANCELLED);
    receiver.join();
    EXPECT_EQ(observer.seen, DkRequest::WAITING_RESPONSE);
}

TEST_F(ApplicationLayerTest, RequestAfterAReportedLinkLossFailsAtOnce)
{
    // The socket may still take the bytes; waiting for the timeout would hold
    // the command for seconds on a link already known to be gone.
    phys.loseLink();
    auto request = app.sendRequest(2, nullptr, 0, std::nullopt);
    EXPECT_EQ(request->getStatus(), DkRequest::SEND_FAILED);
    EXPECT_TRUE(phys.sent().empty());

    // A new connection takes requests again.
    ASSERT_TRUE(app.connect());
    auto next = app.sendRequest(2, nullptr, 0, std::nullopt);
    EXPECT_EQ(phys.sent().size(), 1u);
    answer(1, 0x01);
    EXPECT_EQ(next->waitResponse(), DkRequest::COMPLETED);
}

TEST_F(ApplicationLayerTest, LinkLostWhileConnectingFailsTheConnect)
{
    using Loss = test::FakePhysicalLayer::LossWhileConnecting;
    phys.loseLink();
    int reported = 1;
    ASSERT_EQ(disconnects.calls, reported);
    for (Loss where : {Loss::BeforeThisLayerIsUp, Loss::AfterThisLayerIsUp}) {
        phys.loseLinkDuringNextConnect(where);
        EXPECT_FALSE(app.connect());
        EXPECT_FALSE(app.isConnected());
        EXPECT_FALSE(link.isConnected());
        EXPECT_FALSE(phys.isConnected());
        EXPECT_EQ(disconnects.calls, reported);  // the failed connect says it; nothing is reported
        // Not connected: a request fails at once instead of waiting for its timeout.
        EXPECT_EQ(app.sendRequest(2, nullptr, 0, std::nullopt)->waitResponse(), DkRequest::SEND_FAILED);

        // The next connection is a whole one, and its loss is reported once.
        ASSERT_TRUE(app.connect());
        phys.loseLink();
        phys.loseLink();
        EXPECT_EQ(disconnects.calls, ++reported);
    }
    EXPECT_TRUE(phys.sent().empty());
}

TEST_F(ApplicationLayerTest, AWriteThatFindsTheLinkGoneIsOneLinkLoss)
{
    using ReceiveSide = test::FakePhysicalLayer::ReceiveSide;
    int reported = 0;
    size_t sent = 0;
    for (const ReceiveSide receiveSide : {ReceiveSide::Unaware, ReceiveSide::SeesItFirst, ReceiveSide::SeesItAfter}) {
        SCOPED_TRACE(static_cast<int>(receiveSide));
        if (reported > 0) {
            ASSERT_TRUE(app.connect());
        }
        auto waiting = app.sendRequest(2, nullptr, 0, std::nullopt);
        phys.loseLinkOnNextSend(receiveSide);
        auto written = app.sendRequest(2, nullptr, 0, std::nullopt);
        sent += 2;

        // Whichever thread reports the loss, and whenever, the request whose
        // write failed failed to send; the other one is cancelled.
        EXPECT_EQ(written->getStatus(), DkRequest::SEND_FAILED);
        EXPECT_EQ(waiting->waitResponse(), DkRequest::CANCELLED);
        EXPECT_EQ(disconnects.calls, ++reported);
        EXPECT_FALSE(app.isConnected());
        EXPECT_FALSE(link.isConnected());
        EXPECT_FALSE(phys.isConnected());
        // Known to be gone: the next request fails without being written.
        EXPECT_EQ(app.sendRequest(2, nullptr, 0, std::nullopt)->getStatus(), DkRequest::SEND_FAILED);
        EXPECT_EQ(phys.sent().size(), sent);
    }
    // A write that merely fails is no loss.
    ASSERT_TRUE(app.connect());
    phys.refuseSends();
    EXPECT_EQ(app.sendRequest(2, nullptr, 0, std::nullopt)->getStatus(), DkRequest::SEND_FAILED);
    EXPECT_TRUE(app.isConnected());
    EXPECT_EQ(disconnects.calls, reported);
}

TEST_F(ApplicationLayerTest, AFailedWriteAndTheReceiveThreadSeeingOneLossReportItOnce)
{
    for (int round = 1; round <= 200; ++round) {
        ASSERT_TRUE(app.connect());
        phys.loseLinkOnNextSend();
        std::thread receiver([&] { phys.loseLink(); });
        const DkRequest::Status status = app.sendRequest(2, nullptr, 0, std::nullopt)->waitResponse();
        receiver.join();
        EXPECT_EQ(status, DkRequest::SEND_FAILED);
        ASSERT_EQ(disconnects.calls, round);
        EXPECT_FALSE(phys.isConnected());
    }
}

// A loss's listener that stays in its report until released, and notes the
// report among what other threads note meanwhile.
struct HeldReport : ApplicationLayer::DisconnectListener {
    void stackDisconnected() override
    {
        entered.bump();
        release.waitCalls(1);
        note("reported");
    }
    void note(const std::string& event)
    {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(event);
    }
    std::vector<std::string> noted()
    {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }
    test::CallCount entered;
    test::CallCount release;
    std::mutex lock;
    std::vector<std::string> events;
};

TEST_F(ApplicationLayerTest, ARequestEndedByALossEndsAfterItsReport)
{
    // Ended first, a command could print its error, or the program end,
    // before the loss is reported.
    // The loss on its way up when the write fails: the request waits for it,
    // however long it takes, with no time-out to end it first.
    HeldReport first;
    app.setDisconnectListener(&first);
    phys.refuseSends();
    phys.loseLinkBelowOnly();
    first.release.bump();
    auto request = app.sendRequest(2, nullptr, 0, 1ms);
    EXPECT_EQ(request->getStatus(), DkRequest::PENDING);
    // Started after the request's, with the same time-out, on the one
    // worker that serves timers in the order of their deadlines: once it
    // has run, a countdown of the request would have run out too.
    test::CallCount pastTheTimeout;
    struct Bump : TimerHandler {
        explicit Bump(test::CallCount& count) : count(count) {}
        void onTimerEvent(Timer&) override { count.bump(); }
        test::CallCount& count;
    } bump(pastTheTimeout);
    auto later = timers.createTimer("later", true);
    later->setTimerHandler(bump);
    later->startTimer(1ms);
    ASSERT_TRUE(pastTheTimeout.waitCalls(1));
    later->resetTimerHandler();
    EXPECT_EQ(request->getStatus(), DkRequest::PENDING);
    phys.passLossUp();
    EXPECT_EQ(request->waitResponse(), DkRequest::SEND_FAILED);
    EXPECT_EQ(first.noted(), std::vector<std::string>{"reported"});

    // The loss being reported when the request is made: it fails once the
    // report is over.
    HeldReport second;
    app.setDisconnectListener(&second);
    ASSERT_TRUE(app.connect());
    std::thread receiver([&] { phys.loseLink(); });
    ASSERT_TRUE(second.entered.waitCalls(1));
    std::thread requester([&] {
        const DkRequest::Status status = app.sendRequest(2, nullptr, 0, std::nullopt)->getStatus();
        second.note(status == DkRequest::SEND_FAILED ? "failed" : "other");
    });
    // Lets the request reach the loss before the report ends (the order is
    // checked whether or not it does).
    std::this_thread::sleep_for(20ms);
    second.release.bump();
    requester.join();
    receiver.join();
    EXPECT_EQ(second.noted(), (std::vector<std::string>{"reported", "failed"}));
}

TEST_F(ApplicationLayerTest, TheStateReadsDisconnectedOnlyOnceTheLossIsReported)
{
    // A command that finds the link down by its state (and says so, or opens
    // a new one) must not come before the report of the loss that took it.
    EXPECT_TRUE(app.isConnectedAsReported());
    HeldReport held;
    app.setDisconnectListener(&held);
    std::thread receiver([&] { phys.loseLink(); });
    ASSERT_TRUE(held.entered.waitCalls(1));
    EXPECT_FALSE(app.isConnected());  // taken, not yet reported
    std::thread looker([&] { held.note(app.isConnectedAsReported() ? "connected" : "disconnected"); });
    // Lets the look reach the loss before the report ends (the order is
    // checked whether or not it does).
    std::this_thread::sleep_for(20ms);
    held.release.bump();
    looker.join();
    receiver.join();
    EXPECT_EQ(held.noted(), (std::vector<std::string>{"reported", "disconnected"}));
    // No loss on its way: nothing to wait for.
    EXPECT_FALSE(app.isConnectedAsReported());
}

TEST_F(ApplicationLayerTest, ResponseFromTheReceiveThread)
{
    auto request = app.sendRequest(2, nullptr, 0, std::nullopt);
    std::thread receiver([&] { answer(0, 0x01, {1}); });
    EXPECT_EQ(request->waitResponse(), DkRequest::COMPLETED);
    receiver.join();
}

TEST_F(ApplicationLayerTest, OversizedPayloadIsRefusedWithoutSending)
{
    std::vector<uint8_t> payload(ApplicationLayer::kMaxPayload + 1, 0x55);
    auto request = app.sendRequest(2, payload.data(), payload.size(), std::nullopt);
    EXPECT_EQ(request->waitResponse(), DkRequest::SEND_FAILED);
    EXPECT_TRUE(phys.sent().empty());

    payload.pop_back();
    auto largest = app.sendRequest(2, payload.data(), payload.size(), std::nullopt);
    ASSERT_EQ(phys.sent().size(), 1u);
    EXPECT_EQ(phys.sent()[0].size(), 3 + 0xFFFF + 2u);
    answer(1, 0x01);
    EXPECT_EQ(largest->waitResponse(), DkRequest::COMPLETED);
}

}  // namespace
