// IC family constants and the small value types of the IC model.

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "client/ic/IcInfo.h"
#include "client/ic/KyrOutput.h"
#include "client/ic/KyrTypes.h"

// These travel on the wire with exactly these sizes.
static_assert(sizeof(Kyr::IcFamily) == 1);
// The enum's underlying type is fixed, so changing it breaks the build here rather than failing at
// run time.
static_assert(std::is_same_v<std::underlying_type_t<WaveformId>, uint16_t>);
static_assert(std::is_same_v<std::underlying_type_t<Kyr::KyrSamplingRateKsps>, int>);
// Trivially copyable types can be copied byte by byte, as a wire buffer needs; both checks happen
// at compile time.
static_assert(std::is_trivially_copyable_v<KyrOutput>);
static_assert(std::is_trivially_copyable_v<Kyr::IcInfo>);

namespace {

using Kyr::IcFamily;
using Kyr::IcInfo;

// Refers to the static family constant rather than copying it; codeMax comes before codeMin, in
// the same order as the initializers in the cases below.
struct ExpectedInfo {
    const IcInfo& info;
    IcFamily family;
    int32_t vMin;
    int32_t vMax;
    int16_t codeMax;
    int16_t codeMin;
};

TEST(IcInfo, FamilyConstants)
{
    const ExpectedInfo cases[] = {
        {IcInfo::KYR3160_IC_INFO, IcFamily::KYR_KYR3160, 0, 119994, 3689, 0},
        {IcInfo::KYR0482_IC_INFO, IcFamily::KYR_KYR0482, 0, 60015, 3593, 0},
        {IcInfo::KYR7350_IC_INFO, IcFamily::KYR_KYR7350, -95024, 95024, 1743, -1743},
    };
    for (const ExpectedInfo& expected : cases) {
        // The family is traced as its integer value, so a failure shows which row of cases failed.
        SCOPED_TRACE(static_cast<int>(expected.family));
        // Every check reads a copy, so any field that does not survive copying shows up as a
        // mismatch.
        const IcInfo copy = expected.info;
        EXPECT_EQ(copy.family, expected.family);
        EXPECT_EQ(copy.vMinMilliVolt, expected.vMin);
        EXPECT_EQ(copy.vMaxMilliVolt, expected.vMax);
        // The RAM size and code mask are the same in all three rows, so they are not fields of
        // ExpectedInfo.
        EXPECT_EQ(copy.ramSize, 1024u);
        EXPECT_EQ(copy.ramCodeMax, expected.codeMax);
        EXPECT_EQ(copy.ramCodeMin, expected.codeMin);
        EXPECT_EQ(copy.ramCodeMask, 0x0FFF);
    }
}

TEST(KyrOutput, EqualityAndOrderBySlotThenChannel)
{
    // A KyrOutput built with only a slot compares equal to the same slot with channel 0.
    EXPECT_EQ(KyrOutput(3), KyrOutput(3, 0));
    EXPECT_NE(KyrOutput(3), KyrOutput(3, 1));
    EXPECT_EQ(KyrOutput(2, 7).getSlotId(), 2);
    EXPECT_EQ(KyrOutput(2, 7).getChannelId(), 7);

    // The slot decides first and the channel only breaks ties: (1, 5) sorts before (2, 0) even
    // though 5 > 0.
    EXPECT_LT(KyrOutput(1, 5), KyrOutput(2, 0));
    EXPECT_LT(KyrOutput(2, 0), KyrOutput(2, 1));
    EXPECT_FALSE(KyrOutput(2, 1) < KyrOutput(2, 1));
    EXPECT_FALSE(KyrOutput(2, 1) < KyrOutput(2, 0));
    EXPECT_LT(KyrOutput(2, 0), KyrOutput(2, 255));  // unsigned channels
    EXPECT_LT(KyrOutput(127, 0), KyrOutput(200, 0));  // unsigned slots
}

}  // namespace
