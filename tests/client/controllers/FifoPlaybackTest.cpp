// The FIFO buffer (FifoManager) and the controllers that take it to the kit:
// RAM-buffer segments, the FIFO play request, the FIFO depth, and the kit
// object's getters.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "client/controllers/FifoController.h"
#include "client/controllers/FifoManager.h"
#include "client/controllers/McuWaveformController.h"
#include "client/devkit/DevKit.h"
#include "tests/support/ControllerRequests.h"
#include "tests/support/FakeStacks.h"
#include "tests/support/TestHelpers.h"

namespace {

using Rate = Kyr::KyrSamplingRateKsps;
using test::Bytes;
using test::requestErrorOf;
using test::whatOf;

// Covers the FIFO sample buffer, the requests that write the kit's RAM buffer and play from FIFO
// slots, the FIFO depth requests, and the kit object's getters. FifoManager gives each waveform a
// byte offset, packed one after another at two bytes per sample. It returns kNotPresent when a
// waveform is absent or refused. The request table runs through the same shared checks as other
// controllers. The RAM-buffer tests read each segment request back, recover its offset and length,
// and compare it with the slice of the source data it should carry.
constexpr uint64_t kNotPresent = 0xFFFFFFFF;

// Every waveform here uses 8 ksps, so only the sample values and the object's identity matter to
// the manager.
std::shared_ptr<FifoWaveform> waveformOf(std::vector<double> samples)
{
    return std::make_shared<FifoWaveform>(samples, Rate::KSPS_8);
}

// --- FifoManager ---------------------------------------------------------------

TEST(FifoManager, WaveformsFollowEachOtherAndAreHeldOnce)
{
    FifoManager manager(1024, false);
    auto a = waveformOf({0.5, -0.5, 0.25});
    auto b = waveformOf({1.0, -1.0});
    // a has 3 samples, or 6 bytes, at offset 0, so b starts at 6. Adding a again returns its
    // existing offset and the buffer does not grow: 6 + 4 = 10 bytes.
    EXPECT_EQ(manager.addWaveform(a), 0u);
    EXPECT_EQ(manager.addWaveform(b), 6u);
    EXPECT_EQ(manager.addWaveform(a), 0u);
    EXPECT_EQ(manager.getUsedBytes(), 10u);
    EXPECT_EQ(manager.getFifoDatas(), (std::vector<std::shared_ptr<FifoWaveform>>{a, b}));
    // Samples go out as big-endian 16-bit values scaled by 32768: 0.5 gives 0x4000, -0.5 gives
    // 0xC000 and 0.25 gives 0x2000. 1.0 gives 0x7FFF, the largest positive value, and -1.0 gives
    // 0x8000.
    EXPECT_EQ(manager.toDataBlob(), (Bytes{0x40, 0x00, 0xC0, 0x00, 0x20, 0x00, 0x7F, 0xFF, 0x80, 0x00}));
    EXPECT_EQ(manager.isWaveformAlreadyPresent(b), 6u);
}

TEST(FifoManager, WithoutLimitTheCapacityIsNoBound)
{
    // The capacity is 2 bytes, yet with the limit off two 4-byte waveforms are still accepted.
    FifoManager manager(2, false);
    EXPECT_EQ(manager.addWaveform(waveformOf({0.1, 0.2})), 0u);
    EXPECT_EQ(manager.addWaveform(waveformOf({0.1, 0.2})), 4u);
    EXPECT_EQ(manager.getUsedBytes(), 8u);
}

TEST(FifoManager, WithLimitAWaveformThatDoesNotFitIsRefused)
{
    FifoManager manager(8, true);
    auto a = waveformOf({0.1, 0.2, 0.3});
    auto b = waveformOf({0.1, 0.2});
    auto c = waveformOf({0.1});
    EXPECT_EQ(manager.addWaveform(a), 0u);
    // 6 bytes are used and b needs 4, which would make 10 against a limit of 8. b is refused and
    // leaves no trace.
    EXPECT_EQ(manager.addWaveform(b), kNotPresent);
    EXPECT_EQ(manager.getUsedBytes(), 6u);
    EXPECT_EQ(manager.isWaveformAlreadyPresent(b), kNotPresent);
    // 6 + 2 = 8 equals the limit, so a waveform that fills the buffer exactly still fits.
    EXPECT_EQ(manager.addWaveform(c), 6u);  // fills it exactly
    EXPECT_EQ(manager.getUsedBytes(), 8u);
}

TEST(FifoManager, EqualWaveformsAreDistinctObjects)
{
    FifoManager manager(1024, true);
    auto first = waveformOf({0.5});
    auto second = waveformOf({0.5});
    EXPECT_EQ(manager.addWaveform(first), 0u);
    // Presence is decided by the object, not by its samples: the equal second waveform gets its
    // own 2 bytes at offset 2.
    EXPECT_EQ(manager.addWaveform(second), 2u);
    EXPECT_EQ(manager.toDataBlob(), (Bytes{0x40, 0x00, 0x40, 0x00}));
}

TEST(FifoManager, FreeEmptiesButKeepsTheLimit)
{
    FifoManager manager(8, true);
    auto a = waveformOf({0.1, 0.2, 0.3});
    EXPECT_EQ(manager.isWaveformAlreadyPresent(a), kNotPresent);
    EXPECT_TRUE(manager.toDataBlob().empty());
    manager.addWaveform(a);
    manager.free();
    EXPECT_EQ(manager.isWaveformAlreadyPresent(a), kNotPresent);
    EXPECT_EQ(manager.getUsedBytes(), 0u);
    EXPECT_TRUE(manager.getFifoDatas().empty());
    // After free, a goes back to offset 0. The limit of 8 still applies, so 6 + 4 is refused
    // again.
    EXPECT_EQ(manager.addWaveform(a), 0u);
    EXPECT_EQ(manager.addWaveform(waveformOf({0.1, 0.2})), kNotPresent);
}

// --- requests --------------------------------------------------------------------

// Both controllers on one stack, so that one table holds the requests of both.
struct FifoControllers {
    // Both controllers take the same stack, which is declared before them in the fixture below.
    explicit FifoControllers(DkStack& stack) : mcu(stack), fifo(stack) {}
    McuWaveformController mcu;
    FifoController fifo;
};

using RequestCase = test::RequestCase<FifoControllers>;

// A segment is a 4-byte offset, a 2-byte length, then the data. fifoPlay sends a 2-byte slot
// count, (slot, mask) pairs, the byte 0x02, the rate as a 4-byte ksps number, and then the 4-byte
// duration. KSPS_1024 goes as 0x00000400, and the rate 44, which is outside the table, still goes
// out raw as 0x2C. The depth answer 0x0100 decodes to 256, and 300 is sent as 0x01 0x2C.
const RequestCase kRequests[] = {
    {"Segment", [](FifoControllers& c) { c.mcu.encodeRamBufferOneSegment({1, 2, 3, 4}, 0); },
     CommandId_RamBufferWrite, {0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04}, {}},
    {"SegmentAtOffset", [](FifoControllers& c) { c.mcu.encodeRamBufferOneSegment({0xAA}, 0x01020304); },
     CommandId_RamBufferWrite, {0x01, 0x02, 0x03, 0x04, 0x00, 0x01, 0xAA}, {}},
    {"PlayOneSlot", [](FifoControllers& c) { c.mcu.fifoPlay({0}, {0x01}, 6, Rate::KSPS_8); },
     CommandId_OutputPlay, {0x00, 0x01, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x06}, {}},
    {"PlayTwoSlots", [](FifoControllers& c) { c.mcu.fifoPlay({0, 1}, {0x03, 0x03}, 0x12345, Rate::KSPS_1024); },
     CommandId_OutputPlay,
     {0x00, 0x02, 0x00, 0x03, 0x01, 0x03, 0x02, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01, 0x23, 0x45}, {}},
    {"PlayRateOutsideTheTable", [](FifoControllers& c) { c.mcu.fifoPlay({2}, {0x0F}, 0, static_cast<Rate>(44)); },
     CommandId_OutputPlay, {0x00, 0x01, 0x02, 0x0F, 0x02, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00}, {}},
    {"GetDepth", [](FifoControllers& c) { EXPECT_EQ(c.fifo.fifoGetDepth(2), 256); }, CommandId_GetFifoDepth,
     {0x02}, {0x01, 0x00}},
    {"SetDepth", [](FifoControllers& c) { c.fifo.fifoSetDepth(1, 300); }, CommandId_SetFifoDepth,
     {0x01, 0x01, 0x2C}, {}},
};

class FifoRequestTest : public ::testing::TestWithParam<RequestCase> {
protected:
    test::ScriptedDkStack stack;
    FifoControllers controllers{stack};
};

TEST_P(FifoRequestTest, SendsOneRequestWithTheExactPayload)
{
    test::expectExactRequest(stack, controllers, GetParam());
}

TEST_P(FifoRequestTest, FailuresAndWrongAnswersReachTheCaller)
{
    test::expectKitFailuresReachCaller(stack, controllers, GetParam());
    test::expectWrongSizedAnswersFail(stack, controllers, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Operations, FifoRequestTest, ::testing::ValuesIn(kRequests), test::CaseName());

// --- RAM-buffer segments ------------------------------------------------------------

struct Segment {
    uint32_t offset;
    size_t length;
};

// (offset, length) of each segment request, checking that each carries its
// slice of `data`.
std::vector<Segment> segmentsSent(test::RecordingDkStack& stack, const Bytes& data)
{
    std::vector<Segment> segments;
    for (const test::SentRequest& sent : stack.sent()) {
        EXPECT_EQ(sent.id, CommandId_RamBufferWrite);
        const Bytes& p = sent.payload;
        // A request shorter than the 6-byte header is reported and skipped, so the indexing below
        // never reads past its end.
        if (p.size() < 6) {
            ADD_FAILURE() << "short segment request";
            continue;
        }
        // The header is decoded as the controller is expected to write it: the offset as 4
        // big-endian bytes and the length as 2.
        const uint32_t offset = static_cast<uint32_t>(p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]);
        const size_t length = static_cast<size_t>(p[4] << 8 | p[5]);
        EXPECT_EQ(p.size(), 6 + length);
        // The range check comes first, and && makes std::equal run only when the slice lies inside
        // the data.
        EXPECT_TRUE(offset + length <= data.size() &&
                    std::equal(p.begin() + 6, p.end(), data.begin() + static_cast<std::ptrdiff_t>(offset)))
            << "segment at " << offset;
        segments.push_back({offset, length});
    }
    return segments;
}

Bytes patternOf(size_t size)
{
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) {
        // The i / 256 term shifts each 256-byte block by one: byte 256 is 1793 mod 256 = 1, not 0.
        // So a segment placed at the wrong multiple of 256 does not match its slice.
        data[i] = static_cast<uint8_t>(i * 7 + i / 256);
    }
    return data;
}

TEST(McuWaveformController, BufferIsWrittenInSegmentsOf2048Bytes)
{
    // Segments hold at most 2048 bytes. 5000 bytes splits as 2048 + 2048 + 904, and empty data
    // sends no request at all.
    const std::pair<size_t, std::vector<std::pair<uint32_t, size_t>>> cases[] = {
        {0, {}},
        {1, {{0, 1}}},
        {2048, {{0, 2048}}},
        {2049, {{0, 2048}, {2048, 1}}},
        {5000, {{0, 2048}, {2048, 2048}, {4096, 904}}},
    };
    for (const auto& [size, expected] : cases) {
        test::ScriptedDkStack stack;
        const Bytes data = patternOf(size);
        McuWaveformController(stack).mcuWaveformBufferWrite(data);
        std::vector<std::pair<uint32_t, size_t>> got;
        for (const Segment& s : segmentsSent(stack, data)) {
            got.emplace_back(s.offset, s.length);
        }
        EXPECT_EQ(got, expected) << size << " bytes";
    }
}

// Rejects the request with the given number (from 1); accepts the others.
class RejectsOneRequest : public test::ScriptedDkStack {
public:
    explicit RejectsOneRequest(int which) : which_(which) {}

protected:
    std::shared_ptr<DkRequest> send(DkCommandId id, uint8_t* data, size_t length,
                                    std::optional<std::chrono::milliseconds> timeout) override
    {
        // Requests are counted from 1, so RejectsOneRequest(2) lets the first request through and
        // rejects the second.
        if (++count_ == which_) {
            return std::make_shared<test::FinishedRequest>(DkRequest::REJECTED, Bytes{});
        }
        // Every other request is answered by the scripted stack as usual.
        return ScriptedDkStack::send(id, data, length, timeout);
    }

private:
    int which_;
    int count_ = 0;
};

TEST(McuWaveformController, AFailedSegmentEndsTheWrite)
{
    RejectsOneRequest stack(2);
    const Bytes data = patternOf(5000);
    EXPECT_EQ(requestErrorOf([&] { McuWaveformController(stack).mcuWaveformBufferWrite(data); }),
              RequestError::REQ_REJECTED);
    const auto segments = segmentsSent(stack, data);
    // The rejected second segment is still recorded, at offset 2048, and no third one follows it:
    // the write stops at the first failure.
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[1].offset, 2048u);
}

TEST(McuWaveformController, RequestsThatCannotBeEncodedSendNothing)
{
    test::ScriptedDkStack stack;
    McuWaveformController controller(stack);
    // 65536 bytes do not fit the 2-byte segment length.
    EXPECT_EQ(requestErrorOf([&] { controller.encodeRamBufferOneSegment(Bytes(65536, 0x11), 0); }),
              RequestError::ENCODING_EXCEPTION);
    // 65536 slots overflow the 2-byte slot count.
    EXPECT_EQ(requestErrorOf([&] { controller.fifoPlay(std::vector<uint8_t>(65536, 0), Bytes(65536, 1), 2,
                                                       Rate::KSPS_8); }),
              RequestError::ENCODING_EXCEPTION);
    // 2^32 does not fit the 4-byte duration.
    EXPECT_EQ(requestErrorOf([&] { controller.fifoPlay({0}, {0x01}, size_t{1} << 32, Rate::KSPS_8); }),
              RequestError::ENCODING_EXCEPTION);
    // Two slots but only one mask: the sizes must match, and this case throws runtime_error rather
    // than a request error.
    EXPECT_EQ(whatOf<std::runtime_error>([&] { controller.fifoPlay({0, 1}, {0x01}, 6, Rate::KSPS_8); }),
              "SlotId and ChannelMask must have the same size");
    EXPECT_TRUE(stack.sent().empty());
}

// --- the kit object's getters ------------------------------------------------------------

TEST(FifoControllersOfTheKit, MadeOnceWithoutSendingAnything)
{
    auto stack = std::make_shared<test::ScriptedDkStack>();
    DevKit kit(stack);
    McuWaveformController* mcu = kit.getMcuWaveformController();
    FifoController* fifo = kit.getFifoController();
    ASSERT_NE(mcu, nullptr);
    ASSERT_NE(fifo, nullptr);
    // A second call returns the same object, and making the controllers sends no request.
    EXPECT_EQ(kit.getMcuWaveformController(), mcu);
    EXPECT_EQ(kit.getFifoController(), fifo);
    EXPECT_TRUE(stack->sent().empty());

    // They work on the kit's stack.
    stack->answer(CommandId_GetFifoDepth, {0x00, 0x40});
    // The answer 0x0040 is read as 64, and it came through the kit's own stack.
    EXPECT_EQ(fifo->fifoGetDepth(0), 64);
    EXPECT_EQ(stack->sent().size(), 1u);
}

}  // namespace
