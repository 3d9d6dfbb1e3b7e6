// The IC RAM controllers against a stack without a link: the exact request
// bytes, the decoding of read answers, the writes refused before anything is
// sent, and the kit object's getters.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/controllers/RamReadController.h"
#include "client/controllers/RamWriterController.h"
#include "client/devkit/DevKit.h"
#include "tests/support/FakeStacks.h"
#include "tests/support/TestHelpers.h"

namespace {

using test::Bytes;
using test::requestErrorOf;
using test::whatOf;
using ::testing::HasSubstr;
using Words = std::map<uint16_t, uint16_t>;

// Both controllers work on the one scripted stack, so requests from either show up in the same
// sent list.
class RamControllersTest : public ::testing::Test {
protected:
    test::ScriptedDkStack stack;
    RamReadController reader{stack};
    RamWriterController writer{stack};
};

// --- what each operation sends -------------------------------------------

struct RequestCase {
    const char* name;
    std::function<void(RamReadController&, RamWriterController&)> call;
    DkCommandId id;
    Bytes request;
    // Empty for writes, because a write accepts only an empty answer.
    Bytes answer;  // an answer the operation accepts
};

// A read sends slot, big-endian address and byte length, so ramRead(0x0010, 4, 1) gives 01 00 10
// 00 04. A write sends slot, block count, then address, two-byte length and data for each block.
// Hex text is decoded by pairs, and an odd last digit becomes its own byte, so "abc" becomes AB
// 0C. A length of 0xFFFF reads 0x7FFF whole words, so the accepted answer is 2 + 0xFFFE bytes.
const RequestCase kRequests[] = {
    {"Read", [](auto& r, auto&) { r.ramRead(0x0010, 4, 1); }, CommandId_ReadRam, {0x01, 0x00, 0x10, 0x00, 0x04},
     {0x00, 0x00, 0x12, 0x34, 0xAB, 0xCD}},
    {"ReadHighAddressAndLength", [](auto& r, auto&) { r.ramRead(0xFFFF, 0xFFFF, 0xFF); }, CommandId_ReadRam,
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, Bytes(2 + 0xFFFE, 0x00)},
    {"WriteBytes", [](auto&, auto& w) { w.ramWrite(std::vector<uint8_t>{0x12, 0x34}, 0x0100, 2); },
     CommandId_WriteRam, {0x02, 0x01, 0x01, 0x00, 0x00, 0x02, 0x12, 0x34}, {}},
    {"WriteNoBytes", [](auto&, auto& w) { w.ramWrite(std::vector<uint8_t>{}, 0xABCD, 0); }, CommandId_WriteRam,
     {0x00, 0x01, 0xAB, 0xCD, 0x00, 0x00}, {}},
    {"WriteBlocksInListOrder",
     [](auto&, auto& w) { w.ramWrite(std::vector<RamDataBlob>{{0x0020, {0xAA, 0xBB}}, {0x0010, {}}}, 1); },
     CommandId_WriteRam, {0x01, 0x02, 0x00, 0x20, 0x00, 0x02, 0xAA, 0xBB, 0x00, 0x10, 0x00, 0x00}, {}},
    {"WriteEmptyBlockList", [](auto&, auto& w) { w.ramWrite(std::vector<RamDataBlob>{}, 5); }, CommandId_WriteRam,
     {0x05, 0x00}, {}},
    {"WriteHexOddLength", [](auto&, auto& w) { w.ramWrite(std::string("abc"), 0, 3); }, CommandId_WriteRam,
     {0x03, 0x01, 0x00, 0x00, 0x00, 0x02, 0xAB, 0x0C}, {}},
    {"WriteHexEitherCase", [](auto&, auto& w) { w.ramWrite(std::string("0aF19b"), 0x0102, 1); },
     CommandId_WriteRam, {0x01, 0x01, 0x01, 0x02, 0x00, 0x03, 0x0A, 0xF1, 0x9B}, {}},
    {"WriteHexEmpty", [](auto&, auto& w) { w.ramWrite(std::string(), 7, 0); }, CommandId_WriteRam,
     {0x00, 0x01, 0x00, 0x07, 0x00, 0x00}, {}},
};

class RamRequestTest : public RamControllersTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RamRequestTest, SendsOneRequestWithTheExactPayload)
{
    const RequestCase& c = GetParam();
    stack.answer(c.id, c.answer);
    EXPECT_EQ(requestErrorOf([&] { c.call(reader, writer); }), std::nullopt);
    ASSERT_EQ(stack.sent().size(), 1u);
    EXPECT_EQ(stack.lastSent().id, c.id);
    EXPECT_EQ(stack.lastSent().payload, c.request);
    EXPECT_EQ(stack.lastSent().timeout, std::nullopt);  // the link's default
    // None of these operations expects the link to drop.
    EXPECT_FALSE(stack.lastSent().disconnectExpected);
}

TEST_P(RamRequestTest, KitFailuresReachTheCaller)
{
    const RequestCase& c = GetParam();
    // Checks on the case's own command id that each kit failure reaches the caller as its mapped
    // error.
    test::expectKitFailuresReachTheCaller(stack, c.id, [&] { c.call(reader, writer); });
}

INSTANTIATE_TEST_SUITE_P(Operations, RamRequestTest, ::testing::ValuesIn(kRequests),
                         [](const auto& info) { return std::string(info.param.name); });

// --- read answers ---------------------------------------------------------

struct ReadCase {
    const char* name;
    uint16_t address;
    uint16_t length;
    Bytes answer;
    // The address-to-word map expected from the decoded answer.
    std::optional<Words> words;  // nothing: the answer does not decode
};

// An answer is two ignored leading bytes, then big-endian words at consecutive addresses. The word
// count is the length divided by two, rounded down, so 5 gives 2 words and 1 gives none. The
// address is 16-bit and wraps from 0xFFFF to 0x0000. Anything but exactly 2 + 2 * (length / 2)
// bytes fails to decode.
const ReadCase kReads[] = {
    {"TwoWords", 0x0010, 4, {0x00, 0x00, 0x12, 0x34, 0xAB, 0xCD}, Words{{0x0010, 0x1234}, {0x0011, 0xABCD}}},
    {"LeadingBytesIgnored", 0x0200, 2, {0xFF, 0x7E, 0x00, 0xAB}, Words{{0x0200, 0x00AB}}},
    {"AddressesWrapAfterFFFF", 0xFFFF, 4, {0x00, 0x00, 0x11, 0x11, 0x22, 0x22},
     Words{{0xFFFF, 0x1111}, {0x0000, 0x2222}}},
    {"OddLengthReadsWholeWords", 0, 5, {0x00, 0x00, 0x00, 0x01, 0x00, 0x02}, Words{{0, 1}, {1, 2}}},
    {"LengthZero", 0x0010, 0, {0x00, 0x00}, Words{}},
    {"LengthOne", 0x0010, 1, {0x00, 0x00}, Words{}},
    {"OneByteTooMany", 0, 2, {0x00, 0x00, 0x12, 0x34, 0x56}, std::nullopt},
    {"OddByteSentAsWell", 0, 5, {0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x03}, std::nullopt},
    {"OneByteShort", 0, 4, {0x00, 0x00, 0x12, 0x34, 0x56}, std::nullopt},
    {"NoLeadingBytes", 0, 0, {0x00}, std::nullopt},
    {"Empty", 0, 0, {}, std::nullopt},
};

class RamReadAnswerTest : public RamControllersTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(RamReadAnswerTest, DecodesExactlyTheWordsAskedFor)
{
    const ReadCase& c = GetParam();
    stack.answer(CommandId_ReadRam, c.answer);
    if (c.words) {
        // The slot does not affect decoding, so 0 is used throughout.
        EXPECT_EQ(reader.ramRead(c.address, c.length, 0), *c.words);
    } else {
        EXPECT_EQ(requestErrorOf([&] { reader.ramRead(c.address, c.length, 0); }),
                  RequestError::DECODING_EXCEPTION);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, RamReadAnswerTest, ::testing::ValuesIn(kReads),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RamControllersTest, AWriteAnsweredWithDataFailsToDecode)
{
    // A write accepts no answer data, so a single byte fails to decode.
    stack.answer(CommandId_WriteRam, {0x00});
    EXPECT_EQ(requestErrorOf([&] { writer.ramWrite(std::vector<uint8_t>{1, 2}, 0, 0); }),
              RequestError::DECODING_EXCEPTION);
}

// --- writes refused before sending ----------------------------------------

// The link carries at most 65529 payload bytes in one request: a slot byte
// and a block count, then 4 bytes before each block's data.
struct SizeCase {
    const char* name;
    std::vector<size_t> blockSizes;
    bool fits;
};

// One block leaves 65529 - 2 - 4 = 65523 data bytes. Two blocks leave 65529 - 2 - 8 = 65519, split
// here as 32760 + 32759. The block count is one byte, so 255 blocks is the most, and 255 two-byte
// blocks need only 2 + 1020 + 510 = 1532 bytes. A block of 65536 bytes is past its own two-byte
// length whatever the total.
const SizeCase kSizes[] = {
    {"OneBlockAtTheLimit", {65523}, true},
    {"OneBlockOverTheLimit", {65524}, false},
    {"BlockOverItsCount", {65536}, false},
    {"TwoBlocksAtTheLimit", {32760, 32759}, true},
    {"TwoBlocksOverTheLimit", {32760, 32760}, false},
    {"MostBlocks", std::vector<size_t>(255, 2), true},
    {"OneBlockTooMany", std::vector<size_t>(256, 0), false},
};

class RamWriteSizeTest : public RamControllersTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(RamWriteSizeTest, OnlyWhatFitsOneRequestIsSent)
{
    const SizeCase& c = GetParam();
    std::vector<RamDataBlob> blobs;
    size_t dataBytes = 0;
    for (size_t size : c.blockSizes) {
        // Every block uses address 0 and filler 0x5A, because only the sizes matter here.
        blobs.push_back({0, std::vector<uint8_t>(size, 0x5A)});
        dataBytes += size;
    }
    if (c.fits) {
        writer.ramWrite(blobs, 0);
        ASSERT_EQ(stack.sent().size(), 1u);
        // The payload is the slot and count bytes, four header bytes per block, and the data.
        EXPECT_EQ(stack.lastSent().payload.size(), 2 + 4 * blobs.size() + dataBytes);
    } else {
        // An oversize write is refused with length_error before any request is sent.
        EXPECT_THROW(writer.ramWrite(blobs, 0), std::length_error);
        EXPECT_TRUE(stack.sent().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RamWriteSizeTest, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RamControllersTest, EveryFormRefusesTooMuchDataWithTheNumbers)
{
    const std::vector<uint8_t> tooLong(65524, 0);
    EXPECT_EQ(whatOf<std::length_error>([&] { writer.ramWrite(tooLong, 0, 0); }),
              "RAM write of 65524 bytes in 1 block(s): one write carries at most 65523");
    // The hex form counts decoded bytes: 131048 characters become 65524 bytes, so it gets the same
    // message as the byte form.
    EXPECT_EQ(whatOf<std::length_error>([&] { writer.ramWrite(std::string(2 * 65524, 'F'), 0, 0); }),
              "RAM write of 65524 bytes in 1 block(s): one write carries at most 65523");
    // 256 default blocks exceed the one-byte count, and the message names the block limit instead
    // of a byte total.
    EXPECT_EQ(whatOf<std::length_error>([&] { writer.ramWrite(std::vector<RamDataBlob>(256), 0); }),
              "RAM write of 256 blocks: one write carries at most 255");
    EXPECT_TRUE(stack.sent().empty());
}

TEST_F(RamControllersTest, HexTextWithAnythingButHexDigitsIsRefused)
{
    // Each of these once became bytes of 0 or of a signed value.
    for (const char* text : {"zz", "1g", "12 34", " a", "-1", "+1", "0x12", "ab\n", "\xC3\xA9"}) {
        // Every character outside 0-9, a-f and A-F is refused, including spaces, signs, a 0x
        // prefix and a trailing newline.
        EXPECT_THAT(whatOf<std::invalid_argument>([&] { writer.ramWrite(std::string(text), 0, 0); }),
                    HasSubstr("RAM data is not hexadecimal")) << text;
    }
    // The decoder is called directly and gives a 1-based position: "z" is the sixth character.
    EXPECT_EQ(whatOf<std::invalid_argument>([&] { hexTextToBytes("12345z"); }),
              "RAM data is not hexadecimal: character 6 is not a hexadecimal digit");
    EXPECT_TRUE(stack.sent().empty());
}

// --- the kit object's getters ---------------------------------------------

TEST(RamControllersOfTheKit, AreMadeOnceWithoutAskingTheKit)
{
    auto stack = std::make_shared<test::ScriptedDkStack>();
    DevKit kit(stack);
    RamReadController* reader = kit.getRamReadController();
    RamWriterController* writer = kit.getRamWriterController();
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(kit.getRamReadController(), reader);
    EXPECT_EQ(kit.getRamWriterController(), writer);
    EXPECT_TRUE(stack->sent().empty());

    // Both work on the kit's stack.
    stack->answer(CommandId_ReadRam, {0x00, 0x00, 0xBE, 0xEF});
    // The answer's two leading bytes are skipped, and BE EF becomes the word at address 3.
    EXPECT_EQ(reader->ramRead(3, 2, 0), (Words{{3, 0xBEEF}}));
    stack->answer(CommandId_WriteRam, {});
    writer->ramWrite(std::vector<uint8_t>{0x01}, 0, 0);
    // One read and one write went through the kit's stack. The getters themselves sent nothing.
    EXPECT_EQ(stack->sent().size(), 2u);
}

}  // namespace
