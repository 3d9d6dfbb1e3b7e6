#include <gtest/gtest.h>

#include <thread>

#include "client/link/DataLinkLayer.h"
#include "client/link/DataReader.h"
#include "tests/client/link/LinkTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::frameOf;

// A timer that never runs out by itself: the test says when it has.
class ManualTimers : public TimerService {
public:
    struct ManualTimer : Timer {
        std::vector<std::chrono::milliseconds> starts;
        TimerHandler* handler = nullptr;
        void startTimer(std::chrono::milliseconds duration) override { starts.push_back(duration); }
        void stopTimer() override {}
        void setTimerHandler(TimerHandler& h) override { handler = &h; }
        void resetTimerHandler() override { handler = nullptr; }
        void runOut() { handler->onTimerEvent(*this); }
        const std::string& getName() const override { return name; }
        std::string name = "manual";
    };
    std::shared_ptr<Timer> createTimer(const std::string&, bool) override { return timer; }
    std::shared_ptr<ManualTimer> timer = std::make_shared<ManualTimer>();
};

void feed(DataLinkLayer::DataLinkReceiver& receiver, const Bytes& bytes, Layer& upper)
{
    DataReader reader(bytes.data(), bytes.size());
    receiver.processBytes(reader, upper);
}

// A data link between a fake physical layer and a recording upper layer, on
// timers of the test's choice, with the log captured.
template <typename Timers>
struct LinkChain {
    explicit LinkChain(std::chrono::milliseconds frameTimeout,
                       spdlog::level::level_enum logLevel = spdlog::level::trace)
        : logs(logLevel), link(timers, frameTimeout)
    {
        AbstractLayer::connect(link, up);
        AbstractLayer::connect(phys, link);
    }

    test::LogCapture logs;
    Timers timers;
    test::FakePhysicalLayer phys;
    DataLinkLayer link;
    test::RecordingUpperLayer up;
};

class DataLinkTest : public ::testing::Test, protected LinkChain<DefaultTimerService> {
protected:
    DataLinkTest() : LinkChain(30ms) {}
};

TEST_F(DataLinkTest, FramesAMessageOnTheWayDown)
{
    Bytes message{0x10, 0x00, 0x00, 0xFF, 0x00, 0x00};
    ASSERT_TRUE(link.send(message));
    EXPECT_EQ(phys.sent().at(0), (Bytes{0xE7, 0x00, 0x06, 0x10, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x65, 0x75}));
}

TEST_F(DataLinkTest, SendWithoutLowerLayerFailsAndLeavesTheMessage)
{
    DataLinkLayer alone(timers, 30ms);
    Bytes message{1, 2, 3};
    EXPECT_FALSE(alone.send(message));
    EXPECT_EQ(message, (Bytes{1, 2, 3}));
}

TEST_F(DataLinkTest, ResynchronisesAfterGarbage)
{
    phys.inject(test::concat({{0x01, 0x02, 0x03}, frameOf({0xAA})}));
    EXPECT_EQ(up.received(), (std::vector<Bytes>{{0xAA}}));
    EXPECT_EQ(logs.count("Skip byte 1"), 1u);
    EXPECT_EQ(logs.count("Skip byte 2"), 1u);
    EXPECT_EQ(logs.count("Skip byte 3"), 1u);
}

TEST_F(DataLinkTest, ChunkBoundariesDoNotMatter)
{
    Bytes two = test::concat({frameOf({1, 2}), frameOf({3})});
    phys.inject(two);

    Bytes split = frameOf({0xE7, 0x10, 0xE7, 0x00});  // sync bytes inside the payload
    phys.inject(Bytes(split.begin(), split.begin() + 2));
    phys.inject(Bytes(split.begin() + 2, split.begin() + 6));
    EXPECT_EQ(up.received().size(), 2u);
    phys.inject(Bytes(split.begin() + 6, split.end()));

    EXPECT_EQ(up.received(), (std::vector<Bytes>{{1, 2}, {3}, {0xE7, 0x10, 0xE7, 0x00}}));
}

TEST_F(DataLinkTest, RejectsLengthZeroAndBadCrcThenRecovers)
{
    Bytes corrupted = frameOf({5, 6, 7});
    corrupted[4] ^= 0x01;
    phys.inject(test::concat({{0xE7, 0x00, 0x00}, frameOf({1}), corrupted, frameOf({2})}));
    EXPECT_EQ(up.received(), (std::vector<Bytes>{{1}, {2}}));
    EXPECT_EQ(logs.count("Frame rejected, invalid length 0"), 1u);
    EXPECT_EQ(logs.count("Frame rejected, invalid CRC"), 1u);
}

TEST_F(DataLinkTest, AbandonsAFrameThatStopsArriving)
{
    phys.inject({0xE7, 0x00, 0x10, 0x01, 0x02, 0x03});
    ASSERT_TRUE(logs.waitFor("Frame timeout"));
    phys.inject(frameOf({9, 9}));
    EXPECT_EQ(up.received(), (std::vector<Bytes>{{9, 9}}));
}

TEST(DataLinkConnection, EveryConnectionStartsClean)
{
    // A frame timeout that never comes: only the new connection may drop the partial frame.
    LinkChain<DefaultTimerService> chain(1h, spdlog::level::warn);
    auto& [logs, timers, phys, link, up] = chain;

    // Cut after the sync byte, inside the length, inside the payload.
    const Bytes cuts[] = {{0xE7}, {0xE7, 0x00}, {0xE7, 0x00, 0x08, 0x10, 0x00}};
    for (bool lost : {true, false}) {
        for (const Bytes& cut : cuts) {
            ASSERT_TRUE(link.connect());
            phys.inject(cut);
            if (lost) {
                phys.loseLink();
            } else {
                link.disconnect();
            }
            ASSERT_TRUE(link.connect());
            phys.inject(frameOf({0x42}));
        }
    }
    std::vector<Bytes> expected(6, Bytes{0x42});
    EXPECT_EQ(up.received(), expected);
    EXPECT_TRUE(logs.lines().empty());

    // Connecting a link that is up keeps the frame on its way.
    Bytes frame = frameOf({7, 8});
    phys.inject(Bytes(frame.begin(), frame.begin() + 4));
    ASSERT_TRUE(link.connect());
    phys.inject(Bytes(frame.begin() + 4, frame.end()));
    expected.push_back({7, 8});
    EXPECT_EQ(up.received(), expected);
}

TEST(DataLinkFrameTimer, OneCountdownServesEveryFrame)
{
    test::LogCapture logs(spdlog::level::warn);
    ManualTimers timers;
    auto& timer = *timers.timer;
    test::RecordingUpperLayer up;
    DataLinkLayer::DataLinkReceiver receiver(timers, 1h);

    for (uint8_t i = 0; i < 100; ++i) {
        feed(receiver, frameOf({i}), up);
    }
    EXPECT_EQ(up.received().size(), 100u);
    EXPECT_EQ(timer.starts, (std::vector<std::chrono::milliseconds>{1h}));

    // The countdown runs out during a frame that began after it: the frame
    // keeps the rest of its own time.
    Bytes late = frameOf({0xAB, 0xCD});
    feed(receiver, Bytes(late.begin(), late.begin() + 4), up);
    receiver.onTimerEvent(timer);
    ASSERT_EQ(timer.starts.size(), 2u);
    EXPECT_GT(timer.starts[1], 0ms);
    EXPECT_LE(timer.starts[1], 1h);
    feed(receiver, Bytes(late.begin() + 4, late.end()), up);
    EXPECT_EQ(up.received().back(), (Bytes{0xAB, 0xCD}));

    // Running out with no frame on its way disarms it; the next frame arms it again.
    receiver.onTimerEvent(timer);
    EXPECT_EQ(timer.starts.size(), 2u);
    feed(receiver, frameOf({1}), up);
    EXPECT_EQ(timer.starts.size(), 3u);
    EXPECT_TRUE(logs.lines().empty());
}

TEST(DataLinkFrameTimer, ExpiresTheFrameThatIsTooOld)
{
    test::LogCapture logs(spdlog::level::warn);
    ManualTimers timers;
    test::RecordingUpperLayer up;
    DataLinkLayer::DataLinkReceiver receiver(timers, 1ms);

    feed(receiver, {0xE7, 0x00, 0x10, 0x01}, up);
    std::this_thread::sleep_for(2ms);  // older than its timeout, whatever the machine does
    receiver.onTimerEvent(*timers.timer);
    EXPECT_EQ(logs.count("Frame timeout"), 1u);
    EXPECT_EQ(timers.timer->starts.size(), 1u);  // nothing left to count down
    feed(receiver, frameOf({9}), up);
    EXPECT_EQ(up.received(), (std::vector<Bytes>{{9}}));
}

TEST(DataLinkFrameTimer, AFrameCutByALinkLossIsOverAtTheLoss)
{
    LinkChain<ManualTimers> chain(1ms, spdlog::level::warn);
    auto& [logs, timers, phys, link, up] = chain;
    ASSERT_TRUE(link.connect());

    phys.inject({0xE7, 0x00, 0x10, 0x01});
    phys.loseLink();
    std::this_thread::sleep_for(2ms);  // the cut frame is older than its timeout
    timers.timer->runOut();
    EXPECT_TRUE(logs.lines().empty());  // no frame left to time out, and no reconnection needed for that
}

TEST(AbstractLayer, ConnectAndIndicationRules)
{
    test::RecordingUpperLayer lonely;
    EXPECT_FALSE(lonely.connect());
    EXPECT_FALSE(lonely.isConnected());
    EXPECT_TRUE(lonely.disconnect());
    EXPECT_FALSE(lonely.isConnected());

    // A loss reported to a layer that is not connected goes no further.
    struct CountingTop : AbstractLayer {
        CountingTop() : AbstractLayer("TOP") {}
        int indications = 0;
        void disconnectIndication() override { ++indications; }
    } top;
    test::FakePhysicalLayer phys;
    test::RecordingUpperLayer middle;
    AbstractLayer::connect(phys, middle);
    AbstractLayer::connect(middle, top);
    phys.loseLink();
    EXPECT_EQ(top.indications, 0);
    ASSERT_TRUE(middle.connect());
    phys.loseLink();
    phys.loseLink();
    EXPECT_EQ(top.indications, 1);
    EXPECT_FALSE(middle.isConnected());
}

}  // namespace
