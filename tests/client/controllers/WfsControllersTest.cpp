// The KYR0482 and KYR7350 waveform synthesizer controllers against a stack
// without a link: the exact requests of every form, the checks that send
// nothing, the static encoders and the kit object's getters.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/controllers/Kyr0482WfsController.h"
#include "client/controllers/Kyr7350WfsController.h"
#include "client/devkit/DevKit.h"
#include "tests/support/FakeStacks.h"
#include "tests/support/TestHelpers.h"

namespace {

using test::Bytes;
using test::requestErrorOf;
using test::whatOf;
using Rate = Kyr::KyrSamplingRateKsps;

// Casts a raw number to WaveformId, so table rows can name waveforms by number, including 15 and
// 0xFFFF, which the refusal rows need out of range.
WaveformId wave(uint16_t id)
{
    return static_cast<WaveformId>(id);
}

// Casts any int to the rate enum with no check, which lets rows pass values such as -1 and 1024.
Rate rate(int ksps)
{
    return static_cast<Rate>(ksps);
}

// Takes head by value and appends tail to that copy, so callers can pass brace lists and shared
// constants like kSynth0482Header without changing them.
Bytes concat(Bytes head, const Bytes& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// A 0482 synthesis block: the given table words (id -> value) and the range byte.
Bytes block(const std::vector<std::pair<int, uint16_t>>& words, uint8_t rangeByte)
{
    // The block is always 32 bytes: fifteen two-byte table words at offsets 0 to 29, the range
    // byte at 30 and a last byte left zero. Each word is big-endian, so {14, 42} puts 0x00 at byte
    // 28 and 0x2A at byte 29.
    Bytes bytes(32, 0);
    for (const auto& [index, value] : words) {
        bytes[2 * index] = static_cast<uint8_t>(value >> 8);
        bytes[2 * index + 1] = static_cast<uint8_t>(value & 0xFF);
    }
    bytes[30] = rangeByte;
    return bytes;
}

// Waveforms 0 to 14: word i holds 3 × i.
Bytes fullBlock()
{
    // Rows that play single waves expect the same values, e.g. 15 for waveform 5 in
    // Synth0482TwoToFive. 0xE0 pairs end 14 with start 0, the way 0x52 pairs 5 with 2 there.
    std::vector<std::pair<int, uint16_t>> words;
    for (int i = 0; i <= 14; ++i) {
        words.push_back({i, static_cast<uint16_t>(3 * i)});
    }
    return block(words, 0xE0);
}

const Bytes kSynth0482Header = {0x00, 0x01, 0x00, 0x0F, 0x01, 0x00, 0x20};  // slot 0, mask 0x0F, type 1, 32 bytes

// Each test gets a fresh fixture, so stack.sent() starts empty and counts only that test's calls.
// Both controllers share the one stack, and because stack is declared first, C++ member order
// builds it before the controllers bind to it.
class WfsControllersTest : public ::testing::Test {
protected:
    test::ScriptedDkStack stack;
    Kyr0482WfsController kyr0482{stack};
    Kyr7350WfsController kyr7350{stack};
};

// --- what each operation sends -------------------------------------------

struct RequestCase {
    // Used as the generated test name, so it must stay unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Receives both controllers and calls one of them, so one table can hold both 0482 and 7350
    // operations.
    std::function<void(Kyr0482WfsController&, Kyr7350WfsController&)> call;
    DkCommandId id;
    Bytes payload;
};

// Each 0482 synthesizer payload is a header followed by the 32-byte block. Synth0482NoSlots shows
// the slot count 0x0000 with no slot entries after it.
const RequestCase kRequests[] = {
    // KYR0482 synthesizer: the block of the range after the slot entries and the byte count.
    {"Synth0482SingleWaveZero", [](auto& c, auto&) { c.synthesizerPlay({0}, {0x0F}, wave(0), wave(0)); },
     CommandId_OutputPlay, concat(kSynth0482Header, Bytes(32, 0))},
    {"Synth0482WaveOne", [](auto& c, auto&) { c.synthesizerPlay({0}, {0x0F}, wave(1), wave(1)); },
     CommandId_OutputPlay, concat(kSynth0482Header, block({{1, 3}}, 0x11))},
    {"Synth0482TwoToFive", [](auto& c, auto&) { c.synthesizerPlay({0}, {0x0F}, wave(2), wave(5)); },
     CommandId_OutputPlay, concat(kSynth0482Header, block({{2, 6}, {3, 9}, {4, 12}, {5, 15}}, 0x52))},
    {"Synth0482EveryWave", [](auto& c, auto&) { c.synthesizerPlay({0}, {0x0F}, wave(0), wave(14)); },
     CommandId_OutputPlay, concat(kSynth0482Header, fullBlock())},
    {"Synth0482SlotsWithTheirMasks", [](auto& c, auto&) { c.synthesizerPlay({0, 1}, {3, 12}, wave(0), wave(0)); },
     CommandId_OutputPlay, concat({0x00, 0x02, 0x00, 0x03, 0x01, 0x0C, 0x01, 0x00, 0x20}, Bytes(32, 0))},
    {"Synth0482NoSlots", [](auto& c, auto&) { c.synthesizerPlay({}, {}, wave(0), wave(0)); }, CommandId_OutputPlay,
     concat({0x00, 0x00, 0x01, 0x00, 0x20}, Bytes(32, 0))},
    // KYR0482 RAM playback: the rate, then the two addresses cut to 10 bits.
    {"Playback0482", [](auto& c, auto&) { c.playbackPlay({1}, {0x0F}, 0x0401, 0x0010, rate(8)); },
     CommandId_OutputPlay, {0x00, 0x01, 0x01, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x04, 0x00, 0x01, 0x00, 0x10}},
    {"Playback0482EndBeforeStartAnyRate", [](auto& c, auto&) { c.playbackPlay({0}, {0x01}, 1023, 0, rate(1024)); },
     CommandId_OutputPlay, {0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x04, 0x03, 0xFF, 0x00, 0x00}},
    // KYR7350 synthesizer: every slot with the byte 1; the control word.
    {"Synth7350PlayContinuous", [](auto&, auto& c) { c.synthesizerPlay({0}, wave(1), wave(3), true, false); },
     CommandId_OutputPlay, {0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x02, 0x31, 0x01}},
    {"Synth7350PlayRelativeOffset", [](auto&, auto& c) { c.synthesizerPlay({0, 2}, wave(7), wave(7), false, true); },
     CommandId_OutputPlay, {0x00, 0x02, 0x00, 0x01, 0x02, 0x01, 0x01, 0x00, 0x02, 0x77, 0x10}},
    {"Synth7350StopNow", [](auto&, auto& c) { c.synthesizerStop({0, 1}, wave(0), wave(2), false, false, true); },
     CommandId_OutputStop, {0x00, 0x02, 0x00, 0x01, 0x01, 0x00, 0x02, 0x20, 0x18}},
    {"Synth7350StopAtNextWaveAndSlice",
     [](auto&, auto& c) { c.synthesizerStop({0}, wave(0), wave(7), true, true, false); }, CommandId_OutputStop,
     {0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x70, 0x06}},
    {"Synth7350StopAtNextWave", [](auto&, auto& c) { c.synthesizerStop({0}, wave(0), wave(0), true, false, false); },
     CommandId_OutputStop, {0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x04}},
    {"Synth7350StopAtNextSlice", [](auto&, auto& c) { c.synthesizerStop({0}, wave(0), wave(0), false, true, false); },
     CommandId_OutputStop, {0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x02}},
    {"Synth7350StopRangeInAnyOrder",
     [](auto&, auto& c) { c.synthesizerStop({0}, wave(3), wave(1), false, false, false); }, CommandId_OutputStop,
     {0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x13, 0x08}},
    {"Synth7350StopNoSlots", [](auto&, auto& c) { c.synthesizerStop({}, wave(0), wave(0), false, false, false); },
     CommandId_OutputStop, {0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x08}},
    // KYR7350 RAM playback: the two playback words.
    {"Playback7350Continuous", [](auto&, auto& c) { c.playbackPlay({2}, 5, 100, rate(16), 7, true); },
     CommandId_OutputPlay, {0x00, 0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x04, 0x94, 0x64, 0x00, 0x07}},
    {"Playback7350OnceIgnoresRepeatAndCutsStartToFiveBits",
     [](auto&, auto& c) { c.playbackPlay({0}, 33, 100, rate(8), 7, false); }, CommandId_OutputPlay,
     {0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x04, 0x04, 0x64, 0x00, 0x00}},
    {"Playback7350AddressesCutToTenBits",
     [](auto&, auto& c) { c.playbackPlay({0}, 0, 0x07FF, rate(8), 0x0401, true); }, CommandId_OutputPlay,
     {0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x04, 0x83, 0xFF, 0x00, 0x01}},
    {"Playback7350RateOutsideTheSupportedOnes",
     [](auto&, auto& c) { c.playbackPlay({0}, 0, 0, rate(-1), 0, false); }, CommandId_OutputPlay,
     {0x00, 0x01, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}},
    {"PlaybackStop7350", [](auto&, auto& c) { c.playbackStop({0}, 1023); }, CommandId_OutputStop,
     {0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x03, 0xFF, 0x00, 0x00}},
    {"PlaybackStop7350EndCutToTenBits", [](auto&, auto& c) { c.playbackStop({1, 3}, 0xFC05); }, CommandId_OutputStop,
     {0x00, 0x02, 0x01, 0x03, 0x00, 0x00, 0x04, 0x00, 0x05, 0x00, 0x00}},
};

class WfsRequestTest : public WfsControllersTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(WfsRequestTest, SendsOneRequestWithTheExactPayload)
{
    const RequestCase& c = GetParam();
    // The call must finish without any RequestError before the record of what was sent is checked.
    EXPECT_EQ(requestErrorOf([&] { c.call(kyr0482, kyr7350); }), std::nullopt);
    ASSERT_EQ(stack.sent().size(), 1u);
    EXPECT_EQ(stack.lastSent().id, c.id);
    EXPECT_EQ(stack.lastSent().payload, c.payload);
    EXPECT_EQ(stack.lastSent().timeout, std::nullopt);  // the link's default
    EXPECT_FALSE(stack.lastSent().disconnectExpected);
}

TEST_P(WfsRequestTest, KitFailuresAndAnswersWithDataReachTheCaller)
{
    const RequestCase& c = GetParam();
    test::expectKitFailuresReachTheCaller(stack, c.id, [&] { c.call(kyr0482, kyr7350); });
    // The kit answers these with nothing.
    stack.answer(c.id, {0x00});
    // An answer carrying one data byte is more than these operations read, so decoding fails and
    // the caller gets DECODING_EXCEPTION.
    EXPECT_EQ(requestErrorOf([&] { c.call(kyr0482, kyr7350); }), RequestError::DECODING_EXCEPTION);
}

// Names each generated test after its row, e.g.
// Operations/WfsRequestTest.SendsOneRequestWithTheExactPayload/Playback0482.
INSTANTIATE_TEST_SUITE_P(Operations, WfsRequestTest, ::testing::ValuesIn(kRequests),
                         [](const auto& info) { return std::string(info.param.name); });

// --- refusals before anything is sent -------------------------------------

struct RefusalCase {
    const char* name;
    std::function<void(Kyr0482WfsController&, Kyr7350WfsController&)> call;
    const char* message;  // of a std::runtime_error; null for std::out_of_range
};

// These are exact what() texts compared with EXPECT_EQ, so any change in wording fails these rows.
const char* const kNotContiguous = "Waveforms are not contiguous";
const char* const kMasksMismatch = "SlotId and ChannelMask must have the same size";

// Each row must throw before anything reaches the stack. A null message expects std::out_of_range,
// the type the 0482 block encoder also throws for an end past 14, as the encoder tests below show.
const RefusalCase kRefusals[] = {
    {"Synth0482EndBeforeStart", [](auto& c, auto&) { c.synthesizerPlay({0}, {1}, wave(5), wave(2)); },
     kNotContiguous},
    // The order comes first.
    {"Synth0482EndBeforeStartAndMasksMismatch", [](auto& c, auto&) { c.synthesizerPlay({0, 1}, {1}, wave(1), wave(0)); },
     kNotContiguous},
    {"Synth0482FewerMasks", [](auto& c, auto&) { c.synthesizerPlay({0, 1}, {0x0F}, wave(0), wave(0)); },
     kMasksMismatch},
    {"Synth0482MoreMasks", [](auto& c, auto&) { c.synthesizerPlay({}, {0x0F}, wave(0), wave(0)); }, kMasksMismatch},
    {"Playback0482FewerMasks", [](auto& c, auto&) { c.playbackPlay({0, 1}, {0x0F}, 0, 0, rate(8)); },
     kMasksMismatch},
    // Waveform 15 would overwrite the range word, 16 on would lie beyond the block.
    {"Synth0482EndFifteen", [](auto& c, auto&) { c.synthesizerPlay({0}, {1}, wave(0), wave(15)); }, nullptr},
    {"Synth0482OnlyFifteen", [](auto& c, auto&) { c.synthesizerPlay({0}, {1}, wave(15), wave(15)); }, nullptr},
    {"Synth0482EndFarBeyond", [](auto& c, auto&) { c.synthesizerPlay({0}, {1}, wave(0), wave(0xFFFF)); }, nullptr},
    {"Synth7350EndBeforeStart", [](auto&, auto& c) { c.synthesizerPlay({0}, wave(3), wave(1), false, false); },
     kNotContiguous},
};

class WfsRefusalTest : public WfsControllersTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(WfsRefusalTest, ThrowsAndSendsNothing)
{
    const RefusalCase& c = GetParam();
    // A null message selects the out_of_range branch, since those rows expect no particular text.
    if (c.message != nullptr) {
        EXPECT_EQ(whatOf<std::runtime_error>([&] { c.call(kyr0482, kyr7350); }), c.message);
    } else {
        EXPECT_THROW(c.call(kyr0482, kyr7350), std::out_of_range);
    }
    // This is checked in both branches, because every refusal must happen before any send.
    EXPECT_TRUE(stack.sent().empty());
}

INSTANTIATE_TEST_SUITE_P(Checks, WfsRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WfsControllersTest, MoreSlotsThanTheCountHoldsFailToEncode)
{
    // Slots and masks are the same 65536-entry vector, so their sizes match and only the count can
    // fail. 65536 is one more than a two-byte count holds, and the payloads above start each slot
    // list with two count bytes.
    const std::vector<uint8_t> tooMany(65536, 0);
    EXPECT_EQ(requestErrorOf([&] { kyr0482.synthesizerPlay(tooMany, tooMany, wave(0), wave(0)); }),
              RequestError::ENCODING_EXCEPTION);
    // The 7350 playback stop takes no masks, so only the oversized slot list is passed. As with
    // the first call, nothing must be sent.
    EXPECT_EQ(requestErrorOf([&] { kyr7350.playbackStop(tooMany, 0); }), RequestError::ENCODING_EXCEPTION);
    EXPECT_TRUE(stack.sent().empty());
}

// --- the static encoders --------------------------------------------------

TEST(WfsEncoders, AppendBigEndianWordsToWhatTheBufferHolds)
{
    std::vector<uint8_t> bytes = {0xAA};
    // The buffer starts holding 0xAA and is set to LSB_FIRST, yet the expected words still come
    // out big-endian after that byte.
    DataBuffer buffer(bytes, DataBuffer::LSB_FIRST);
    Kyr7350WfsController::encodeRamSynthesisCmdPayload(buffer, wave(2), wave(5), true, true, true, true, true);
    Kyr7350WfsController::encodeRamPlaybackCmdPayload(buffer, 31, 1023, 1023, true);
    Kyr0482WfsController::encodeRamSynthesisCmdPayload(buffer, wave(14), wave(14));
    // After 0xAA come two bytes from the 7350 synthesis word and four from the two 7350 playback
    // words, 1 + 2 + 4 = 7. Then comes the 0482 block for waveform 14 alone, with 3 × 14 = 42 in
    // word 14 and range byte 0xEE.
    EXPECT_EQ(bytes, concat({0xAA, 0x52, 0x1F, 0xFF, 0xFF, 0x03, 0xFF}, block({{14, 42}}, 0xEE)));
}

TEST(WfsEncoders, Kyr0482BlockOfAnEndBeforeTheStartHasNoTableWords)
{
    DataBuffer buffer;
    Kyr0482WfsController::encodeRamSynthesisCmdPayload(buffer, wave(5), wave(2));
    // Start 5 and end 2 leave every table word zero but still write the range byte 0x25.
    // synthesizerPlay refuses the same order before it gets here.
    EXPECT_EQ(buffer.getBuffer(), block({}, 0x25));
}

TEST(WfsEncoders, Kyr0482BlockRefusesAnEndBeyondFourteenAndAppendsNothing)
{
    DataBuffer buffer;
    EXPECT_THROW(Kyr0482WfsController::encodeRamSynthesisCmdPayload(buffer, wave(0), wave(15)), std::out_of_range);
    // The range is checked before any byte is appended, so after the throw the buffer is as it
    // was.
    EXPECT_TRUE(buffer.getBuffer().empty());
}

// --- the kit object's getters ----------------------------------------------

TEST(WfsGetters, EachControllerIsMadeOnceAndSendsNothing)
{
    // The kit is given a shared_ptr, and the test keeps its own copy to read what was sent
    // afterwards.
    auto stack = std::make_shared<test::ScriptedDkStack>();
    DevKit kit(stack);
    Kyr0482WfsController* kyr0482 = kit.getKyr0482WfsController();
    Kyr7350WfsController* kyr7350 = kit.getKyr7350WfsController();
    ASSERT_NE(kyr0482, nullptr);
    ASSERT_NE(kyr7350, nullptr);
    // Repeated calls return the same pointer, so the kit builds each controller once and keeps it.
    EXPECT_EQ(kit.getKyr0482WfsController(), kyr0482);
    EXPECT_EQ(kit.getKyr7350WfsController(), kyr7350);
    EXPECT_TRUE(stack->sent().empty());

    // Made on the kit's own stack.
    kyr7350->playbackStop({0}, 0);
    EXPECT_EQ(stack->sent().size(), 1u);
}

}  // namespace
