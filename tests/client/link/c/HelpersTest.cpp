/*
 * Exercises the C helpers: a table-driven CRC-16, a reader and a writer that move a cursor over
 * caller buffers, integer and byte-order utilities, hex parsing, a fixed-capacity byte array,
 * application mode bit checks and a ring buffer kept inside caller memory. The reader and writer
 * tests pin down a shared contract. A failed step leaves the cursor and the output alone and sets
 * a sticky error, yet later steps that fit still run, so a caller can check dataReaderIsSuccess or
 * dataWriterIsSuccess once at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "client/link/c/helpers.h"
#include "tests/client/link/Frames.h"

namespace {

TEST(Crc16, CheckValuesAndTableEntries)
{
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(fastCRC16(0, digits, sizeof digits), 0x1FD1);
    EXPECT_EQ(fastCRC16(0xFFFF, digits, sizeof digits), 0x5502);
    // With zero bytes the starting value comes back unchanged.
    EXPECT_EQ(fastCRC16(0xABCD, digits, 0), 0xABCD);

    const uint16_t first[] = {0x0000, 0x1189, 0x2312, 0x329B, 0x4624, 0x57AD, 0x6536, 0x74BF};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(crctable[i], first[i]) << i;
    }
    // Index 128 stands alone because the top bit of the index brings in the highest table term;
    // index 255 is the last entry.
    EXPECT_EQ(crctable[128], 0x48C8);
    EXPECT_EQ(crctable[255], 0x8F70);
}

TEST(Crc16, TableDrivenEqualsBitwise)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 300; ++i) {
        // The cast wraps i * 37 + 11 modulo 256. Every prefix length from 1 to 300 is checked
        // against the bit-by-bit reference, starting from 0xFFFF.
        bytes.push_back(static_cast<uint8_t>(i * 37 + 11));
        EXPECT_EQ(fastCRC16(0xFFFF, bytes.data(), bytes.size()), test::referenceCrc(bytes));
    }
}

TEST(DataReader, InitRules)
{
    DataReaderCtx ctx{};
    // A null buffer is accepted only with length 0, and it yields an empty reader that has no
    // error.
    EXPECT_TRUE(dataReaderInitCtx(&ctx, nullptr, 0));
    EXPECT_TRUE(dataReaderIsEmpty(&ctx));
    EXPECT_TRUE(dataReaderIsSuccess(&ctx));

    DataReaderCtx untouched{};
    untouched.index = 7;
    // A rejected init leaves the context as it was, so index keeps its 7.
    EXPECT_FALSE(dataReaderInitCtx(&untouched, nullptr, 3));
    EXPECT_EQ(untouched.index, 7u);
    EXPECT_FALSE(dataReaderInitCtx(nullptr, nullptr, 0));
}

TEST(DataReader, ShortReadSetsStickyErrorButLaterReadsThatFitSucceed)
{
    const uint8_t bytes[] = {0xAB};
    DataReaderCtx ctx{};
    ASSERT_TRUE(dataReaderInitCtx(&ctx, bytes, sizeof bytes));
    uint16_t wide = 0x1111;
    // Two bytes are needed but only one is left. The read fails without writing the output or
    // moving the cursor, and it sets the error.
    EXPECT_FALSE(dataReaderReadUint16(&ctx, &wide));
    EXPECT_EQ(wide, 0x1111);
    EXPECT_EQ(ctx.index, 0u);
    uint8_t narrow = 0;
    // The error does not block a later read that fits, but the one-byte read leaves the flag set,
    // as the next check shows.
    EXPECT_TRUE(dataReaderReadUint8(&ctx, &narrow));
    EXPECT_EQ(narrow, 0xAB);
    EXPECT_FALSE(dataReaderIsSuccess(&ctx));
    EXPECT_TRUE(dataReaderIsEmpty(&ctx));
}

TEST(DataReader, NullArgumentsFailWithoutMoving)
{
    const uint8_t bytes[] = {1, 2, 3, 4};
    DataReaderCtx ctx{};
    ASSERT_TRUE(dataReaderInitCtx(&ctx, bytes, sizeof bytes));
    // A null output fails before anything is consumed, yet it still counts as a stream error.
    EXPECT_FALSE(dataReaderReadUint8(&ctx, nullptr));
    EXPECT_FALSE(dataReaderReadData(&ctx, nullptr, 2));
    EXPECT_EQ(ctx.index, 0u);
    EXPECT_FALSE(dataReaderIsSuccess(&ctx));

    uint8_t out = 0;
    EXPECT_FALSE(dataReaderReadUint8(nullptr, &out));
    EXPECT_FALSE(dataReaderSkip(nullptr, 1));
    // On a null context the queries give neutral answers: nothing remaining, empty, not
    // successful.
    EXPECT_EQ(dataReaderGetSizeRemaining(nullptr), 0u);
    EXPECT_TRUE(dataReaderIsEmpty(nullptr));
    EXPECT_FALSE(dataReaderIsSuccess(nullptr));
}

TEST(DataReader, ValuesInBothByteOrders)
{
    // Read big-endian by default: 00 03 is an array size of 3. FF 9C is the 16-bit value -100,
    // which scaled by ten gives -1000. FF FF FF FE is -2. After the switch to little-endian, 12 34
    // reads as 0x3412.
    const uint8_t bytes[] = {0x00, 0x03, 0xFF, 0x9C, 0xFF, 0xFF, 0xFF, 0xFE, 0x12, 0x34};
    DataReaderCtx ctx{};
    ASSERT_TRUE(dataReaderInitCtx(&ctx, bytes, sizeof bytes));
    size_t count = 0;
    int32_t milli = 0;
    int32_t minusTwo = 0;
    uint16_t little = 0;
    EXPECT_TRUE(dataReaderReadArraySize(&ctx, &count));
    EXPECT_TRUE(dataReaderReadFloat16ToMilliValue(&ctx, &milli));
    EXPECT_TRUE(dataReaderReadInt32(&ctx, &minusTwo));
    ASSERT_TRUE(dataReaderSetEndianness(&ctx, DATA_LITTLE_ENDIAN));
    EXPECT_TRUE(dataReaderReadUint16(&ctx, &little));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(milli, -1000);
    EXPECT_EQ(minusTwo, -2);
    EXPECT_EQ(little, 0x3412);
    EXPECT_TRUE(dataReaderIsSuccess(&ctx));
}

TEST(DataReader, StringRules)
{
    const uint8_t text[] = {0x00, 0x03, 'a', 'b', 'c'};
    DataReaderCtx ctx{};
    char buf[8];

    // Length equal to the buffer size: no room for the terminator; not a
    // stream error, and the length field is consumed.
    ASSERT_TRUE(dataReaderInitCtx(&ctx, text, sizeof text));
    // A buffer of 3 cannot hold 3 characters plus the terminator. The two length bytes are
    // consumed (index 2) and the text is left, but the stream stays successful.
    EXPECT_FALSE(dataReaderReadString(&ctx, buf, 3));
    EXPECT_TRUE(dataReaderIsSuccess(&ctx));
    EXPECT_EQ(ctx.index, 2u);

    ASSERT_TRUE(dataReaderInitCtx(&ctx, text, sizeof text));
    EXPECT_TRUE(dataReaderReadString(&ctx, buf, sizeof buf));
    EXPECT_STREQ(buf, "abc");

    ASSERT_TRUE(dataReaderInitCtx(&ctx, text, 4));  // one text byte missing
    // The length says 3, but only 2 text bytes follow, which is a stream error.
    EXPECT_FALSE(dataReaderReadString(&ctx, buf, sizeof buf));
    EXPECT_FALSE(dataReaderIsSuccess(&ctx));
}

TEST(DataWriter, LimitsAndValues)
{
    uint8_t buf[6] = {};
    DataWriterCtx ctx{};
    EXPECT_FALSE(dataWriterInitCtx(&ctx, nullptr, 4));
    ASSERT_TRUE(dataWriterInitCtx(&ctx, buf, sizeof buf));

    // The size field has 16 bits, so 65536 fails and sets the sticky error; the next init clears
    // it.
    EXPECT_FALSE(dataWriterWriteArraySize(&ctx, 65536));
    EXPECT_FALSE(dataWriterIsSuccess(&ctx));
    ASSERT_TRUE(dataWriterInitCtx(&ctx, buf, sizeof buf));

    // -1005 / 10 drops the remainder and becomes -100, stored big-endian as FF 9C.
    EXPECT_TRUE(dataWriterWriteFloat16FromMilliValue(&ctx, -1005));
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(buf[1], 0x9C);

    // No room for the whole string: refused without the sticky error.
    EXPECT_FALSE(dataWriterWriteString(&ctx, "abcd"));
    EXPECT_TRUE(dataWriterIsSuccess(&ctx));
    EXPECT_TRUE(dataWriterWriteString(&ctx, "ab"));
    EXPECT_EQ(std::memcmp(buf + 2, "\x00\x02" "ab", 4), 0);
    EXPECT_EQ(dataWriterGetSizeRemaining(&ctx), 0u);

    EXPECT_FALSE(dataWriterWriteUint8(&ctx, 1));
    EXPECT_FALSE(dataWriterIsSuccess(&ctx));
    // The write position cannot be pushed past the end of the buffer either.
    EXPECT_FALSE(dataWriterIncreaseSizeWritten(&ctx, 1));
    EXPECT_EQ(dataWriterGetBufferAtIndex(nullptr), nullptr);
}

TEST(IntegerHelpers, SignExtensionAndMath)
{
    // Bit 11 is the sign of a 12-bit value, so 0x0FFF becomes -1, 0x07FF stays 2047 and 0x0800
    // becomes -2048. A width above 16, such as 17, leaves the value as it is.
    EXPECT_EQ(toInt16(0x0FFF, 12), -1);
    EXPECT_EQ(toInt16(0x07FF, 12), 2047);
    EXPECT_EQ(toInt16(0x0800, 12), -2048);
    EXPECT_EQ(toInt16(0x1234, 17), 0x1234);
    EXPECT_EQ(toInt32(0x7FFFFFFF, 32), 0x7FFFFFFF);
    EXPECT_EQ(toInt32(5, 32), 5);
    EXPECT_EQ(toInt32(0x3FFFF, 18), -1);

    EXPECT_EQ(isqrt(0), 0u);
    EXPECT_EQ(isqrt(1), 1u);
    // The square root is rounded down: 15 gives 3. For UINT64_MAX it gives 0xFFFFFFFF, because
    // 2^32 squared no longer fits.
    EXPECT_EQ(isqrt(15), 3u);
    EXPECT_EQ(isqrt(16), 4u);
    EXPECT_EQ(isqrt(UINT64_MAX), 0xFFFFFFFFu);
    EXPECT_EQ(ipow(2, 10), 1024u);
    EXPECT_EQ(ipow(7, 0), 1u);

    const int64_t negatives[] = {-3, -4};
    const int64_t spread[] = {2, 4, 4, 4, 5, 5, 7, 9};
    // -7 / 2 gives -3, not -4. For spread the mean is 5, the squared deviations add up to 32, 32 /
    // 8 = 4, and the square root is 2.
    EXPECT_EQ(imean(negatives, 2), -3);
    EXPECT_EQ(istddev(spread, 8), 2u);
    // A count of zero gives 0, not a division by zero.
    EXPECT_EQ(imean(spread, 0), 0);
    EXPECT_EQ(istddev(spread, 0), 0u);
}

TEST(ByteOrderHelpers, ReverseAndConvert)
{
    uint8_t bytes[] = {1, 2, 3, 4};
    endian_reverse_array(bytes, 1);
    EXPECT_EQ(bytes[0], 1);
    endian_reverse_array(bytes, 4);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{4, 3, 2, 1}));

    uint8_t copy[3] = {};
    // The source is now {4, 3, 2, 1}; its first 3 bytes, reversed into the copy, give {2, 3, 4}.
    endian_reverse_array_enc(copy, bytes, 3);
    EXPECT_EQ(std::vector<uint8_t>(copy, copy + 3), (std::vector<uint8_t>{2, 3, 4}));

    EXPECT_EQ(endian_reverse32(0x11223344u), 0x44332211u);
    EXPECT_EQ(endian_reverse64(0x0102030405060708ull), 0x0807060504030201ull);
    uint32_t be = 0;
    htoBe32(0x11223344u, &be);
    // htoBe32 stores the most significant byte first on any host, and beToH32 reads it back.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&be)[0], 0x11);
    EXPECT_EQ(beToH32(&be), 0x11223344u);
}

TEST(HexWords, ParsesGroupsAndStopsAtTheEndOfText)
{
    uint16_t out[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
    hexStringToUint16Array("12abFFFF", out, 2);
    EXPECT_EQ(out[0], 0x12AB);
    EXPECT_EQ(out[1], 0xFFFF);

    // A shorter text than 4 x count: the words past its end are left alone.
    uint16_t partial[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
    // The text holds two groups. The first gives 0x0001. The second stops at G and keeps the
    // digits read so far, 0x12.
    hexStringToUint16Array("000112G4", partial, 4);
    EXPECT_EQ(partial[0], 0x0001);
    EXPECT_EQ(partial[1], 0x12);
    EXPECT_EQ(partial[2], 0xAAAA);
    EXPECT_EQ(partial[3], 0xAAAA);

    // A null text or a null output only has to return.
    hexStringToUint16Array(nullptr, partial, 4);
    hexStringToUint16Array("1234", nullptr, 4);
}

TEST(HexWords, CountsBeyondSixteenBits)
{
    // 20000 words take 80000 characters, past what a 16-bit offset reaches. The last word, BEEF,
    // shows that the offset does not wrap.
    const size_t words = 20000;  // more than a 16-bit character offset can address
    std::string text;
    for (size_t i = 0; i < words; ++i) {
        text += (i == words - 1) ? "BEEF" : "0001";
    }
    std::vector<uint16_t> out(words, 0);
    hexStringToUint16Array(text.c_str(), out.data(), out.size());
    EXPECT_EQ(out.front(), 1);
    EXPECT_EQ(out.back(), 0xBEEF);
}

TEST(ByteArray, InitAppendClear)
{
    uint8_t storage[4] = {9, 9, 9, 9};
    ByteArray array{};
    ASSERT_TRUE(byteArrayInit(&array, sizeof storage, storage));
    // Init clears the storage it is given.
    EXPECT_EQ(storage[0], 0);
    // A second init on an initialised array is refused and leaves the capacity at 4.
    EXPECT_FALSE(byteArrayInit(&array, 2, storage));
    EXPECT_EQ(array.capacity, 4u);

    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(byteArrayAppend(&array, bytes, 3), 3u);
    // Append stops at capacity and returns the number of bytes taken: only 1 of 3 fits.
    EXPECT_EQ(byteArrayAppend(&array, bytes, 3), 1u);
    EXPECT_EQ(array.length, 4u);
    byteArrayClearBuffer(&array);
    EXPECT_EQ(array.length, 0u);
    EXPECT_TRUE(array.initialised);

    ByteArray fresh{};
    // An array that was never initialised takes nothing.
    EXPECT_EQ(byteArrayAppend(&fresh, bytes, 3), 0u);
}

TEST(ApplicationModes, SingleSupportedBit)
{
    // A valid mode has exactly one bit set, so 0 and 3 are refused.
    EXPECT_TRUE(isValidApplicationMode(4));
    EXPECT_FALSE(isValidApplicationMode(0));
    EXPECT_FALSE(isValidApplicationMode(3));
    EXPECT_TRUE(isApplicationModeSupported(2, 0x3));
    EXPECT_FALSE(isApplicationModeSupported(4, 0x3));
    // 3 lies within the mask 0x3, yet it is not supported because it is not a single bit.
    EXPECT_FALSE(isApplicationModeSupported(3, 0x3));
}

struct Ring {
    // The ring's header lives in this memory, so 8 spare bytes give a capacity of 8.
    alignas(CircularBuffer) uint8_t memory[sizeof(CircularBuffer) + 8];
    CircularBuffer* cb = CircularBufferCreate(memory, sizeof memory);
};

std::vector<uint8_t> take(CircularBuffer* cb, size_t n)
{
    std::vector<uint8_t> out(n);
    // Dequeue may deliver fewer bytes than asked for, so the vector shrinks to the count
    // delivered.
    out.resize(CircularBufferDequeue(cb, n, out.data()));
    return out;
}

TEST(RingBuffer, WrapAndFullRingReadBack)
{
    Ring ring;
    ASSERT_NE(ring.cb, nullptr);
    EXPECT_EQ(CircularBufferGetCapacity(ring.cb), 8u);

    const uint8_t ten[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Only 8 of the 10 bytes fit.
    EXPECT_EQ(CircularBufferEnqueue(ring.cb, ten, 10), 8u);
    EXPECT_EQ(CircularBufferGetAvailableSpace(ring.cb), 0u);
    EXPECT_EQ(CircularBufferGetDataSize(ring.cb), 8u);
    EXPECT_EQ(take(ring.cb, 3), (std::vector<uint8_t>{1, 2, 3}));

    const uint8_t more[] = {11, 12, 13};
    EXPECT_EQ(CircularBufferEnqueue(ring.cb, more, 3), 3u);  // wraps to the front, ring full again
    EXPECT_EQ(CircularBufferGetDataSize(ring.cb), 8u);
    // The ring fills all 8 slots and still reads back in order across the wrap.
    EXPECT_EQ(take(ring.cb, 8), (std::vector<uint8_t>{4, 5, 6, 7, 8, 11, 12, 13}));
    EXPECT_EQ(CircularBufferGetDataSize(ring.cb), 0u);
    EXPECT_EQ(take(ring.cb, 1).size(), 0u);
}

TEST(RingBuffer, LongRunKeepsOrder)
{
    Ring ring;
    uint8_t next = 0;
    uint8_t expected = 0;
    for (int round = 0; round < 100; ++round) {
        uint8_t chunk[5];
        for (auto& b : chunk) {
            b = next++;
        }
        // Each round offers 1 to 5 bytes; the ring may take fewer when it is nearly full.
        size_t stored = CircularBufferEnqueue(ring.cb, chunk, 1 + round % 5);
        // Winding next back by the bytes not stored makes the next chunk start right after the
        // last byte stored.
        next = static_cast<uint8_t>(next - (5 - stored));
        // Round 0 stores 1 byte and takes 1. Round 1 stores 2 and asks for 4, so only 2 come out.
        // Both counters wrap at 256 together.
        for (uint8_t b : take(ring.cb, 1 + (round * 3) % 4)) {
            EXPECT_EQ(b, expected++);
        }
    }
}

TEST(RingBuffer, InvalidArguments)
{
    uint8_t small[sizeof(CircularBuffer)];
    // Memory of exactly the header's size leaves no room for data, so it is refused.
    EXPECT_EQ(CircularBufferCreate(small, sizeof small), nullptr);
    EXPECT_EQ(CircularBufferCreate(nullptr, 100), nullptr);
    Ring ring;
    uint8_t byte = 1;
    EXPECT_EQ(CircularBufferEnqueue(ring.cb, nullptr, 1), 0u);
    EXPECT_EQ(CircularBufferEnqueue(ring.cb, &byte, 0), 0u);
    EXPECT_EQ(CircularBufferEnqueue(nullptr, &byte, 1), 0u);
    EXPECT_EQ(CircularBufferDequeue(ring.cb, 1, nullptr), 0u);
    EXPECT_EQ(CircularBufferGetDataSize(nullptr), 0u);
}

}  // namespace
