// The common beginning of the output start and stop requests.

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "client/controllers/OutputTargets.h"
#include "tests/support/FakeStacks.h"

namespace {

using test::Bytes;

TEST(OutputTargets, StartWritesEachSlotWithItsMaskThenTheType)
{
    DataBuffer buffer;
    // The byte layout is a two-byte count (00 02), then each slot id followed by its mask (00 01,
    // 03 0F), then one type byte, which is 02 for FifoPlayback.
    ASSERT_TRUE(addOutputStartTargets(buffer, {0, 3}, {0x01, 0x0F}, OutputType::FifoPlayback));
    EXPECT_EQ(buffer.getBuffer(), (Bytes{0x00, 0x02, 0x00, 0x01, 0x03, 0x0F, 0x02}));
}

TEST(OutputTargets, StopWritesTheSlotIdsOnly)
{
    DataBuffer buffer;
    // The stop layout is the count (00 02), then the bare slot ids (01 02), then the type byte,
    // which is 01 for Synthesizer.
    ASSERT_TRUE(addOutputStopTargets(buffer, {1, 2}, OutputType::Synthesizer));
    EXPECT_EQ(buffer.getBuffer(), (Bytes{0x00, 0x02, 0x01, 0x02, 0x01}));
}

TEST(OutputTargets, NoSlotsIsACountOfZero)
{
    DataBuffer buffer;
    ASSERT_TRUE(addOutputStopTargets(buffer, {}, OutputType::RamPlayback));
    // An empty slot list still writes the two-byte count and the type byte.
    EXPECT_EQ(buffer.getBuffer(), (Bytes{0x00, 0x00, 0x00}));
}

TEST(OutputTargets, RefusesWhatTheCountsCannotHold)
{
    DataBuffer buffer;
    // Two slots with one mask is refused. So are 65536 entries, one more than a two-byte count
    // holds. No refusal writes any byte to the buffer.
    EXPECT_FALSE(addOutputStartTargets(buffer, {0, 1}, {0x01}, OutputType::Synthesizer));
    const std::vector<uint8_t> tooMany(65536, 0);
    EXPECT_FALSE(addOutputStartTargets(buffer, tooMany, tooMany, OutputType::Synthesizer));
    EXPECT_FALSE(addOutputStopTargets(buffer, tooMany, OutputType::Synthesizer));
    EXPECT_TRUE(buffer.getBuffer().empty());
}

TEST(OutputTargets, MasksMustMatchTheSlots)
{
    EXPECT_NO_THROW(checkSlotsHaveMasks({0, 1}, {1, 1}));
    // FAIL is reached only if no exception is thrown. Any exception type other than runtime_error
    // escapes the catch and fails the test.
    try {
        checkSlotsHaveMasks({0, 1}, {1});
        FAIL() << "lists of different lengths were accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "SlotId and ChannelMask must have the same size");
    }
}

}  // namespace
