#include <gtest/gtest.h>

#include "client/link/DataLinkLayer.h"
#include "tests/client/link/LinkTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::frameOf;

class DataLinkTest : public ::testing::Test {
protected:
    DataLinkTest() : link(timers, 30ms)
    {
        AbstractLayer::connect(link, up);
        AbstractLayer::connect(phys, link);
    }

    test::LogCapture logs;
    DefaultTimerService timers;
    test::FakePhysicalLayer phys;
    DataLinkLayer link;
    test::RecordingUpperLayer up;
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
    test::LogCapture logs(spdlog::level::warn);
    DefaultTimerService timers;
    test::FakePhysicalLayer phys;
    DataLinkLayer link(timers, 1h);
    test::RecordingUpperLayer up;
    AbstractLayer::connect(link, up);
    AbstractLayer::connect(phys, link);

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
