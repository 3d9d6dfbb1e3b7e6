// The FIFO waveform model: the PCM16 and IC RAM byte forms, the hexadecimal
// text, equality, zeros at the ends, and the conversions of IcUtils.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "client/controllers/FifoWaveform.h"
#include "client/controllers/IcUtils.h"
#include "tests/support/FakeStacks.h"

namespace {

using test::Bytes;
using Rate = Kyr::KyrSamplingRateKsps;

// Samples outside -1..1 and these two special values fix how each conversion below clamps what it
// cannot represent.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Wraps one PCM16 conversion so a table row can compare bytes directly; the rate is fixed because
// it plays no part in what these tests check.
Bytes pcm16Of(const std::vector<double>& samples)
{
    Bytes out;
    FifoWaveform(samples, Rate::KSPS_8).toPcm16(out);
    return out;
}

// Converts a one-sample waveform with the codes of the given IC, so each table row checks exactly
// two bytes.
Bytes ramDataOf(const Kyr::IcInfo& ic, double sample)
{
    Bytes out;
    FifoWaveform({sample}, Rate::KSPS_8).toIcRamData(out, IcUtils(ic));
    return out;
}

// --- PCM16 -------------------------------------------------------------------

struct Pcm16Case {
    double sample;
    // The expected 16-bit word for the single sample, high byte first.
    Bytes bytes;
};

TEST(FifoWaveformPcm16, EachSampleIsRoundedAndSaturated)
{
    // Each sample is scaled by 32768, rounded half away from zero and clamped to the int16 range:
    // 0.5 gives 16384 (0x4000), 1.0 gives 32768 which clamps to 32767 (0x7FFF), 1/65536 gives 0.5
    // which rounds to 1, and -1.5/32768 gives -1.5 which rounds to -2, written as 0xFFFE.
    const Pcm16Case cases[] = {
        {1.0, {0x7F, 0xFF}},              // 32768 saturates
        {-1.0, {0x80, 0x00}},
        {0.5, {0x40, 0x00}},
        {-0.5, {0xC0, 0x00}},
        {0.25, {0x20, 0x00}},
        {0.0, {0x00, 0x00}},
        {-0.0, {0x00, 0x00}},
        {1.0 / 65536, {0x00, 0x01}},      // 0.5 goes up
        {-1.0 / 65536, {0xFF, 0xFF}},     // -0.5 goes down
        {1.5 / 32768, {0x00, 0x02}},
        {-1.5 / 32768, {0xFF, 0xFE}},
        {2.0, {0x7F, 0xFF}},
        {-3.0, {0x80, 0x00}},
        {kInf, {0x7F, 0xFF}},
        {-kInf, {0x80, 0x00}},
        {kNaN, {0x00, 0x00}},             // not a number counts as 0
    };
    for (const Pcm16Case& c : cases) {
        // Streaming the sample makes a failing row name its input.
        EXPECT_EQ(pcm16Of({c.sample}), c.bytes) << c.sample;
    }
}

TEST(FifoWaveformPcm16, SamplesInOrderHighByteFirst)
{
    // Each sample takes two bytes, high byte first, in the order the samples were given.
    EXPECT_EQ(pcm16Of({1.0, -1.0, 0.5, -0.5, 0.25}),
              (Bytes{0x7F, 0xFF, 0x80, 0x00, 0x40, 0x00, 0xC0, 0x00, 0x20, 0x00}));
}

TEST(FifoWaveformPcm16, AppendsAfterWhatTheVectorHolds)
{
    FifoWaveform waveform({0.5, 0.25, -0.5}, Rate::KSPS_8);
    // getWordNbr counts samples and getByteNbr is twice that, two bytes per PCM16 word.
    EXPECT_EQ(waveform.getWordNbr(), 3u);
    EXPECT_EQ(waveform.getByteNbr(), 6u);

    // The leading 0xAA shows that toPcm16 appends instead of clearing, so calling it twice writes
    // the three words twice.
    Bytes out{0xAA};
    waveform.toPcm16(out);
    waveform.toPcm16(out);
    EXPECT_EQ(out, (Bytes{0xAA, 0x40, 0x00, 0x20, 0x00, 0xC0, 0x00, 0x40, 0x00, 0x20, 0x00, 0xC0, 0x00}));

    Bytes untouched{0x01, 0x02};
    // An empty waveform adds nothing and leaves the vector as it was.
    FifoWaveform({}, Rate::KSPS_8).toPcm16(untouched);
    EXPECT_EQ(untouched, (Bytes{0x01, 0x02}));
}

// --- IC RAM codes ------------------------------------------------------------

struct RamCodeCase {
    // Only labels the failure message; the codes come from ic.
    const char* family;
    Kyr::IcInfo ic;
    double sample;
    Bytes bytes;
};

TEST(FifoWaveformRamData, CodesOfEachFamily)
{
    // The range comments follow from the expected bytes: a full-scale 1.0 gives the top code of
    // the family, for example 3689 = 0x0E69 for KYR3160 and 3593 = 0x0E09 for KYR0482.
    const Kyr::IcInfo kyr3160 = Kyr::IcInfo::KYR3160_IC_INFO;  // codes 0 .. 3689
    const Kyr::IcInfo kyr0482 = Kyr::IcInfo::KYR0482_IC_INFO;  // codes 0 .. 3593
    const Kyr::IcInfo kyr7350 = Kyr::IcInfo::KYR7350_IC_INFO;  // codes -1743 .. 1743, 12 bits
    // Unipolar families map 0..1 onto 0..top code and clamp negatives to 0, so 0.5 on KYR3160
    // gives 1844.5, rounded up to 1845 (0x0735). KYR7350 is bipolar: -1.0 gives -1743, written as
    // the 12-bit two's complement 4096 - 1743 = 2353 (0x0931), and -0.5 gives -871.5, rounded away
    // from zero to -872, which is 3224 (0x0C98). NaN gives 0 in both kinds.
    const RamCodeCase cases[] = {
        {"KYR3160", kyr3160, 1.0, {0x0E, 0x69}},
        {"KYR3160", kyr3160, 0.5, {0x07, 0x35}},   // 1844.5 goes up
        {"KYR3160", kyr3160, -1.0, {0x00, 0x00}},  // unipolar: nothing below 0
        {"KYR3160", kyr3160, 2.0, {0x0E, 0x69}},
        {"KYR3160", kyr3160, -kInf, {0x00, 0x00}},
        {"KYR3160", kyr3160, kNaN, {0x00, 0x00}},
        {"KYR0482", kyr0482, 1.0, {0x0E, 0x09}},
        {"KYR0482", kyr0482, 0.5, {0x07, 0x05}},   // 1796.5 goes up
        {"KYR0482", kyr0482, -0.3, {0x00, 0x00}},
        {"KYR7350", kyr7350, 1.0, {0x06, 0xCF}},
        {"KYR7350", kyr7350, -1.0, {0x09, 0x31}},  // -1743 in 12 bits
        {"KYR7350", kyr7350, -0.5, {0x0C, 0x98}},  // -871.5 goes down to -872
        {"KYR7350", kyr7350, 0.0, {0x00, 0x00}},
        {"KYR7350", kyr7350, 1.5, {0x06, 0xCF}},
        {"KYR7350", kyr7350, -2.0, {0x09, 0x31}},
        {"KYR7350", kyr7350, kInf, {0x06, 0xCF}},
        {"KYR7350", kyr7350, -kInf, {0x09, 0x31}},
        {"KYR7350", kyr7350, kNaN, {0x00, 0x00}},
    };
    for (const RamCodeCase& c : cases) {
        EXPECT_EQ(ramDataOf(c.ic, c.sample), c.bytes) << c.family << " " << c.sample;
    }
}

TEST(FifoWaveformRamData, ASlotGivesTheCodesOfItsIc)
{
    // Only icInfo is set: an IcUtils built from a slot must give the same codes as one built from
    // that IcInfo.
    DevKitInfo::SlotInfo slot;
    slot.icInfo = Kyr::IcInfo::KYR7350_IC_INFO;
    // The leading 0x55 shows that toIcRamData also appends after what the vector holds.
    Bytes out{0x55};
    FifoWaveform({1.0, -1.0}, Rate::KSPS_8).toIcRamData(out, IcUtils(slot));
    EXPECT_EQ(out, (Bytes{0x55, 0x06, 0xCF, 0x09, 0x31}));
}

TEST(IcUtils, MillivoltsUseTheLargerEndOfTheRange)
{
    // convertToIcData scales millivolts into IC units and convertFromIcData inverts it: 500 mV on
    // KYR7350 gives 47512, which is 95.024 units per mV.
    EXPECT_DOUBLE_EQ(IcUtils(Kyr::IcInfo::KYR7350_IC_INFO).convertToIcData(500.0), 47512.0);
    EXPECT_DOUBLE_EQ(IcUtils(Kyr::IcInfo::KYR7350_IC_INFO).convertFromIcData(47512.0), 500.0);
    EXPECT_DOUBLE_EQ(IcUtils(Kyr::IcInfo::KYR3160_IC_INFO).convertToIcData(1000.0), 119994.0);

    // Widening only the negative end to -200000 mV changes the scale, so the scale follows the end
    // with the larger magnitude and not vMax alone: -250 mV then gives -50000, 200 units per mV.
    Kyr::IcInfo lopsided = Kyr::IcInfo::KYR3160_IC_INFO;
    lopsided.vMinMilliVolt = -200000;
    lopsided.vMaxMilliVolt = 1000;
    EXPECT_DOUBLE_EQ(IcUtils(lopsided).convertToIcData(-250.0), -50000.0);
    EXPECT_DOUBLE_EQ(IcUtils(lopsided).convertFromIcData(50000.0), 250.0);
}

// --- hexadecimal text ----------------------------------------------------------

TEST(FifoWaveformHex, TwoUpperCaseDigitsPerByte)
{
    const auto ic = Kyr::IcInfo::KYR7350_IC_INFO;
    FifoWaveform waveform({1.0, -1.0, 0.0}, Rate::KSPS_8);
    // The text holds the IC RAM codes, not PCM16: two upper-case digits per byte, one space
    // between bytes and none at the end when the flag is set, and no spaces at all without it.
    EXPECT_EQ(waveform.toHexString(ic, true), "06 CF 09 31 00 00");
    EXPECT_EQ(waveform.toHexString(ic, false), "06CF09310000");
    // An empty waveform gives an empty text.
    EXPECT_EQ(FifoWaveform({}, Rate::KSPS_8).toHexString(ic, true), "");
}

TEST(FifoWaveformHex, AListIsItsTextsBackToBack)
{
    const auto ic = Kyr::IcInfo::KYR7350_IC_INFO;
    // The second waveform has a different rate, which does not change its text.
    std::list<std::shared_ptr<FifoWaveform>> waveforms{
        std::make_shared<FifoWaveform>(std::vector<double>{1.0, -1.0, 0.0}, Rate::KSPS_8),
        std::make_shared<FifoWaveform>(std::vector<double>{-0.5}, Rate::KSPS_16),
    };
    // The list form joins the waveforms' texts with nothing between them, so the flag adds spaces
    // inside each waveform but none at the joint, giving "00 000C".
    EXPECT_EQ(FifoWaveform::toHexString(ic, waveforms, true), "06 CF 09 31 00 000C 98");
    EXPECT_EQ(FifoWaveform::toHexString(ic, waveforms, false), "06CF093100000C98");
    std::list<std::shared_ptr<FifoWaveform>> none;
    // An empty list gives an empty text.
    EXPECT_EQ(FifoWaveform::toHexString(ic, none, true), "");
}

// --- ids, clones and equality ---------------------------------------------------

// Equal to anything of the same name.
class Label : public NamedItem {
public:
    explicit Label(const std::string& text) { setName(text); }
    // Returns a heap copy that the caller owns.
    Label* clone() const override { return new Label(*this); }
};

TEST(FifoWaveformEquality, EachWaveformEqualsItselfOnly)
{
    FifoWaveform first({0.1, -0.2}, Rate::KSPS_8);
    FifoWaveform second({0.1, -0.2}, Rate::KSPS_8);
    EXPECT_TRUE(first == first);
    EXPECT_FALSE(first != first);
    // Two waveforms with the same samples and rate are still unequal, so equality needs more than
    // equal content.
    EXPECT_FALSE(first == second);
    EXPECT_TRUE(first != second);

    // The clone has a new id, so it is unequal to its source in both directions.
    std::unique_ptr<FifoWaveform> copy(first.clone());
    EXPECT_FALSE(*copy == first);
    EXPECT_FALSE(first == *copy);

    // A NaN sample makes even the same object unequal to itself, so == also compares samples with
    // double's ==, under which NaN equals nothing.
    FifoWaveform holdsNaN({0.1, kNaN}, Rate::KSPS_8);
    EXPECT_FALSE(holdsNaN == holdsNaN);
    EXPECT_TRUE(holdsNaN != holdsNaN);
}

TEST(FifoWaveformEquality, NotEqualAsksTheRightHandObject)
{
    FifoWaveform waveform({0.1}, Rate::KSPS_8);
    waveform.setName("tap");
    Label label("tap");
    // The label compares names only; the waveform wants a waveform. Called
    // by name: between different classes C++20 may take the reversed form
    // of an expression.
    EXPECT_TRUE(label.operator==(waveform));
    EXPECT_FALSE(waveform.operator==(label));
    // Here a != b gives !(b == a), so the result depends on whose == runs: the waveform rejects a
    // label, while the label accepts anything named "tap".
    EXPECT_FALSE(waveform.operator!=(label));  // !(label == waveform)
    EXPECT_TRUE(label.operator!=(waveform));   // !(waveform == label)
    // Between two labels, != is the plain negation of name equality.
    EXPECT_TRUE(Label("a") != Label("b"));
    EXPECT_FALSE(Label("a") != Label("a"));
}

TEST(FifoWaveformClone, SameContentNewId)
{
    // A rate other than KSPS_8 shows that the clone copies the rate.
    FifoWaveform waveform({0.5, -0.25}, Rate::KSPS_512);
    waveform.setName("click");
    std::unique_ptr<FifoWaveform> copy(waveform.clone());
    EXPECT_EQ(copy->getName(), "click");
    EXPECT_EQ(copy->getData(), (std::vector<double>{0.5, -0.25}));
    EXPECT_EQ(copy->getSampleRateKsps(), Rate::KSPS_512);
    // The clone gets a fresh id that is larger than its source's.
    EXPECT_GT(copy->getId(), waveform.getId());
}

// --- samples ----------------------------------------------------------------------

struct AddZerosCase {
    std::vector<double> before;
    bool atStart;
    bool atEnd;
    std::vector<double> after;
};

TEST(FifoWaveformSamples, AddZerosMakesTheEndsZero)
{
    // A zero is inserted at an enabled end only when the sample there is not already zero. -0.0
    // counts as zero because it compares equal to 0.0. An empty waveform gets nothing because it
    // has no end to test.
    const AddZerosCase cases[] = {
        {{0.3, 0.0}, true, true, {0.0, 0.3, 0.0}},
        {{0.0, 0.3, 0.0}, true, true, {0.0, 0.3, 0.0}},
        {{0.3}, false, true, {0.3, 0.0}},
        {{0.3}, true, false, {0.0, 0.3}},
        {{0.3}, true, true, {0.0, 0.3, 0.0}},
        {{0.3}, false, false, {0.3}},
        {{-0.0, 0.3, -0.0}, true, true, {-0.0, 0.3, -0.0}},
        {{}, true, true, {}},  // nothing to look at: stays empty
    };
    for (const AddZerosCase& c : cases) {
        FifoWaveform waveform(c.before, Rate::KSPS_8);
        waveform.addZeros(c.atStart, c.atEnd);
        EXPECT_EQ(waveform.getData(), c.after) << c.before.size() << " samples " << c.atStart << c.atEnd;
    }
}

TEST(FifoWaveformSamples, AddZerosTreatsNaNAsNonZero)
{
    // NaN compares unequal to 0.0, so both ends get a zero and the NaN stays in the middle.
    FifoWaveform waveform({kNaN}, Rate::KSPS_8);
    waveform.addZeros(true, true);
    ASSERT_EQ(waveform.getWordNbr(), 3u);
    EXPECT_EQ(waveform.getData()[0], 0.0);
    EXPECT_TRUE(std::isnan(waveform.getData()[1]));
    EXPECT_EQ(waveform.getData()[2], 0.0);
}

TEST(FifoWaveformSamples, AddDataAppendsAndMinMax)
{
    FifoWaveform waveform({-0.2}, Rate::KSPS_8);
    // addData appends after the existing samples.
    waveform.addData({0.7, 0.1});
    EXPECT_EQ(waveform.getData(), (std::vector<double>{-0.2, 0.7, 0.1}));
    EXPECT_EQ(waveform.getMinMax(), std::make_pair(-0.2, 0.7));
    // getMinMax scans all samples; an empty waveform gives (0, 0).
    EXPECT_EQ(FifoWaveform({}, Rate::KSPS_8).getMinMax(), std::make_pair(0.0, 0.0));
}

}  // namespace
