/*
 * Checks how DataBuffer turns values into bytes: integers in either byte order, floats as signed
 * hundredths, counted text and nested buffers, and Encodable objects, added at the back or at the
 * front. Several tests hand the constructor a vector of their own and then read that vector, so
 * what the buffer writes shows up in the caller's bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/link/DataBuffer.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(DataBuffer, IntegersInBothByteOrders)
{
    DataBuffer msb(DataBuffer::MSB_FIRST);
    msb.add(uint16_t{0x1234});
    msb.add(int32_t{-2});
    msb.add(true);
    msb.add(uint64_t{0x0102030405060708});
    // The bool takes one byte, 0x01, and -2 appears as 0xFFFFFFFE, most significant byte first.
    EXPECT_EQ(msb.getBuffer(), (Bytes{0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFE, 0x01, 1, 2, 3, 4, 5, 6, 7, 8}));

    DataBuffer lsb(DataBuffer::LSB_FIRST);
    lsb.add(uint16_t{0x1234});
    lsb.add(uint32_t{0x01020304});
    EXPECT_EQ(lsb.getBuffer(), (Bytes{0x34, 0x12, 0x04, 0x03, 0x02, 0x01}));
}

TEST(DataBuffer, FrontInsertKeepsItemOrder)
{
    for (auto order : {DataBuffer::MSB_FIRST, DataBuffer::LSB_FIRST}) {
        Bytes bytes{0x01, 0x02};
        DataBuffer buffer(bytes, order);
        // FRONT puts the whole value before the existing bytes and keeps the value's own byte
        // order.
        buffer.add(uint16_t{0x0304}, DataBuffer::FRONT);
        Bytes expected = order == DataBuffer::MSB_FIRST ? Bytes{0x03, 0x04, 0x01, 0x02} : Bytes{0x04, 0x03, 0x01, 0x02};
        EXPECT_EQ(bytes, expected);
    }

    DataBuffer nested;
    nested.add(uint8_t{7});
    nested.add(uint8_t{8});
    nested.add(uint8_t{9});
    Bytes frame{0xAA};
    DataBuffer outer(frame);
    // With the count flag, the nested bytes 7, 8, 9 are preceded by their 16-bit count, 0x00 0x03.
    // The second add appends the same bytes with no count.
    outer.add(nested, true, DataBuffer::FRONT);
    outer.add(nested, false);
    EXPECT_EQ(frame, (Bytes{0x00, 0x03, 7, 8, 9, 0xAA, 7, 8, 9}));
}

TEST(DataBuffer, FloatHundredthsAndRange)
{
    DataBuffer buffer;
    buffer.add(12.34f);
    buffer.add(-327.68f);
    // Floats go out as 16-bit signed hundredths: 12.34 becomes 1234, which is 0x04D2, and -327.68
    // becomes -32768, which is 0x8000.
    EXPECT_EQ(buffer.getBuffer(), (Bytes{0x04, 0xD2, 0x80, 0x00}));

    for (float refused : {327.67f, 400.0f, -400.0f}) {
        try {
            buffer.add(refused);
            FAIL() << refused;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Value can't be encoded as a float (too big or too small)");
        }
    }
    EXPECT_THROW(buffer.add(std::nanf("")), std::invalid_argument);
    // Refused values, NaN included, add nothing, so the size stays at four.
    EXPECT_EQ(buffer.getBuffer().size(), 4u);
}

TEST(DataBuffer, CountedTextAndRawBytes)
{
    DataBuffer buffer;
    buffer.add("abc");
    buffer.add("");
    buffer.add(std::string("x\0y", 3));  // stops at the first zero character
    buffer.add(static_cast<const uint8_t*>(nullptr), 4);
    const uint8_t raw[] = {0xDE, 0xAD};
    buffer.add(raw, 0);
    buffer.add(raw, 2);
    // Each string carries a 16-bit count, so the empty one is 0, 0. A null pointer or a zero
    // length adds no bytes.
    EXPECT_EQ(buffer.getBuffer(), (Bytes{0, 3, 'a', 'b', 'c', 0, 0, 0, 1, 'x', 0xDE, 0xAD}));
}

TEST(DataBuffer, CountedItemsBeyondSixteenBitsAreRefused)
{
    DataBuffer buffer;
    buffer.add(uint8_t{1});
    EXPECT_THROW(buffer.add(std::string(65536, 'a')), std::length_error);

    DataBuffer big;
    Bytes bytes(65536, 0x55);
    big.add(bytes.data(), bytes.size());
    EXPECT_THROW(buffer.add(big, true), std::length_error);
    EXPECT_EQ(buffer.getBuffer(), Bytes{1});

    buffer.add(big, false);  // without a count there is no limit
    EXPECT_EQ(buffer.getBuffer().size(), 65537u);

    DataBuffer largest;
    largest.add(std::string(65535, 'a'));
    // Two count bytes plus 65535 characters make 65537.
    EXPECT_EQ(largest.getBuffer().size(), 65537u);
}

struct Pair : DataBuffer::Encodable {
    void encode(DataBuffer& buffer) const override
    {
        buffer.add(uint8_t{0x11});
        buffer.add(uint8_t{0x22});
    }
};

TEST(DataBuffer, EncodableAtBothEnds)
{
    Bytes bytes{0x01};
    {
        DataBuffer buffer(bytes);
        buffer.add(Pair{});
        // The second Pair's two bytes land before the existing 0x01.
        buffer.add(Pair{}, DataBuffer::FRONT);
    }
    // The caller's vector keeps the bytes after the buffer is gone.
    EXPECT_EQ(bytes, (Bytes{0x11, 0x22, 0x01, 0x11, 0x22}));
}

TEST(DataBuffer, HexTextConstructor)
{
    DataBuffer buffer(std::string("0a1B2"), DataBuffer::MSB_FIRST);
    // Each pair of hex digits makes one byte, and the trailing odd digit becomes 0x02.
    EXPECT_EQ(buffer.getBuffer(), (Bytes{0x0A, 0x1B, 0x02}));
}

}  // namespace
