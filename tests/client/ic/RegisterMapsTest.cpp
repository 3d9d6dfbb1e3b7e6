// The register maps of the three IC families and the lookups over them.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client/ic/IcDefinition.h"

namespace {

using Kyr::IcFamily;
using Kyr::RegisterDefinition;
using Mode = RegisterDefinition::AccessMode;
namespace IcDefinition = Kyr::IcDefinition;

// The loops below dereference the map of each of these families without a null check;
// RegisterMapShape asserts that each one has a map.
constexpr IcFamily kAllFamilies[] = {IcFamily::KYR_KYR3160, IcFamily::KYR_KYR0482, IcFamily::KYR_KYR7350};

// "NAME [msb:lsb], NAME [bit], ..." in stored order, as the IC's documentation
// writes a register's fields.
std::string describeFields(const RegisterDefinition& reg)
{
    // Each field becomes "NAME [msb:lsb]", with the fields joined by ", " in stored order, so the
    // expected strings also check the storage order.
    std::string text;
    for (const auto& field : reg.fields) {
        if (!text.empty()) {
            text += ", ";
        }
        const int lsb = field.offset;
        // For example, offset 9 and width 3 give msb 11 and "WVR [11:9]"; offset 11 and width 1
        // give msb == lsb and just "ONCOMP [11]".
        const int msb = field.offset + field.width - 1;
        text += field.name + " [" + (msb == lsb ? std::to_string(lsb) : std::to_string(msb) + ":" + std::to_string(lsb)) + "]";
    }
    return text;
}

// The totals one family's map must add up to, summed by the test across all its registers.
struct FamilyShape {
    IcFamily family;
    size_t registers;
    size_t fields;
    size_t registersWithoutFields;
    size_t namedBits;  // sum of all field widths, overlapping fields counted each
    uint8_t lastAddress;
};

class RegisterMapShape : public ::testing::TestWithParam<FamilyShape> {};

TEST_P(RegisterMapShape, HasEveryRegisterAndFieldAndIsWellFormed)
{
    const FamilyShape& shape = GetParam();
    const Kyr::RegisterMap* map = IcDefinition::getIcRegistersDefinition(shape.family);
    // ASSERT rather than EXPECT, because the loop dereferences the map.
    ASSERT_NE(map, nullptr);

    size_t fields = 0;
    size_t withoutFields = 0;
    size_t namedBits = 0;
    for (const auto& [address, reg] : *map) {
        SCOPED_TRACE(reg.name);
        // The map is keyed by address, so each key must match the address stored in its own entry.
        EXPECT_EQ(address, reg.address);
        EXPECT_LE(address, shape.lastAddress);
        // Both lookups find this very entry (register names are unique per family).
        EXPECT_EQ(IcDefinition::getIcRegisterDefinition(shape.family, address), &reg);
        EXPECT_EQ(IcDefinition::getIcRegisterDefinition(shape.family, reg.name), &reg);

        fields += reg.fields.size();
        withoutFields += reg.fields.empty() ? 1 : 0;
        std::set<std::string> names;
        // Starts above 15, the highest msb that offset + width <= 16 allows, so the first field
        // always passes.
        int previousMsb = 16;
        for (const auto& field : reg.fields) {
            SCOPED_TRACE(field.name);
            EXPECT_GE(field.width, 1);
            EXPECT_LE(field.offset + field.width, 16);
            EXPECT_FALSE(field.formatter);
            namedBits += field.width;
            EXPECT_TRUE(names.insert(field.name).second) << "field name repeats within the register";
            const int msb = field.offset + field.width - 1;
            // LE rather than LT, because fields may share bits; SPI of KYR3160 has SHORT, RS and
            // TE all at [6:5].
            EXPECT_LE(msb, previousMsb) << "fields are stored most significant first";
            previousMsb = msb;
        }
    }
    EXPECT_EQ(map->size(), shape.registers);
    EXPECT_EQ(fields, shape.fields);
    EXPECT_EQ(withoutFields, shape.registersWithoutFields);
    EXPECT_EQ(namedBits, shape.namedBits);
    // The address just past the last one must find nothing; no lastAddress in the table is 0xFF,
    // so the increment does not wrap.
    EXPECT_EQ(IcDefinition::getIcRegisterDefinition(shape.family, static_cast<uint8_t>(shape.lastAddress + 1)), nullptr);
}

// Each row lists, in FamilyShape order, the register count, field count, registers without fields,
// summed field widths and last address; for example KYR0482 has 44 registers, 175 fields and 4
// registers without fields.
INSTANTIATE_TEST_SUITE_P(Families, RegisterMapShape,
                         ::testing::Values(FamilyShape{IcFamily::KYR_KYR3160, 16, 55, 0, 179, 0x0F},
                                           FamilyShape{IcFamily::KYR_KYR0482, 44, 175, 4, 580, 0x2C},
                                           FamilyShape{IcFamily::KYR_KYR7350, 32, 80, 14, 229, 0x1F}));

// One register as the documentation gives it, found by its address and then compared on its name,
// fields and access modes.
struct SpotCheck {
    IcFamily family;
    uint8_t address;
    std::string_view name;
    Mode access;                         // of every field except writeOnlyField
    std::string_view fields;             // most significant first; empty: no fields
    std::string_view writeOnlyField = {};
};

constexpr Mode RO = Mode::READ_ONLY;
constexpr Mode RW = Mode::READ_WRITE;

// An empty fields string expects a register with no fields, since describeFields returns an empty
// string for none.
const SpotCheck kSpotChecks[] = {
    {IcFamily::KYR_KYR3160, 0x00, "REFERENCE", RW, "REFERENCE [11:0]"},
    {IcFamily::KYR_KYR3160, 0x05, "CONFIG", RW,
     "ONCOMP [11], SIGN [10], SENSE [9], AUTO [8], SYNC [7], LOCK [6], RST [5], OE [4], DS [3], PLAY [2:0]"},
    {IcFamily::KYR_KYR3160, 0x08, "RAM", RW, "RAMSEL [2], Mode [1:0]"},
    {IcFamily::KYR_KYR3160, 0x09, "SPI", RW, "BC [11:7], SHORT [6:5], RS [6:5], TE [6:5], GPO [2:0]"},
    {IcFamily::KYR_KYR3160, 0x0C, "IC_STATUS", RO,
     "STATE [11:10], OVV [9], OVT [8], MAX_POWER [7], IDAC [6], UVLO5 [5], UVLO12 [4], OVLO12 [3], SC [2], FULL [1], "
     "EMPTY [0]"},
    {IcFamily::KYR_KYR3160, 0x0F, "CHIP_ID", RO, "CHIPID [5:0]"},

    {IcFamily::KYR_KYR0482, 0x01, "IC_STATUS", RO,
     "SENSE ALL [14], PRESS_RELEASE [13:10], STATE [9:8], OVV [7], OVT [6], MAX_POWER [5], IDAC [4], UVLO [3], SC [2], "
     "FULL [1], EMPTY [0]"},
    {IcFamily::KYR_KYR0482, 0x06, "SENSECONFIG", RW,
     "EXT_TRIG [15], ZPS_SENS [14], ZPS [13], SEQ [12], SCOMP [11:10], SCOMPAUTO [9:8], SAMP [7:6], SAME [5], CAL [4], "
     "CH3 [3], CH2 [2], CH1 [1], CH0 [0]"},
    {IcFamily::KYR_KYR0482, 0x13, "SENSE3", RW, "WVR [11:9], WVP [8:6], AUTOR [5], AUTOP [4], S2 [3], S1 [2], T2 [1], T1 [0]"},
    {IcFamily::KYR_KYR0482, 0x16, "SENSE3S", RW, "ABS2 [15], SLOPE2 [14:8], ABS1 [7], SLOPE1 [6:0]"},
    {IcFamily::KYR_KYR0482, 0x17, "SENSESTATUS", RO,
     "S23 [15], S13 [14], T23 [13], T13 [12], S22 [11], S12 [10], T22 [9], T12 [8], S21 [7], S11 [6], T21 [5], T11 [4], "
     "S20 [3], S10 [2], T20 [1], T10 [0]"},
    {IcFamily::KYR_KYR0482, 0x1F, "SENSERAW3", RO, ""},
    {IcFamily::KYR_KYR0482, 0x21, "KP_KI", RW, "KIBASE [14:11], KP [10:0]"},
    {IcFamily::KYR_KYR0482, 0x26, "CHIPID", RO, "CHIPID [15:0]"},
    {IcFamily::KYR_KYR0482, 0x28, "VFEEDBACK", RO, "CH3 [13], CH2 [12], CH1 [11], CH0 [10], VFEEDBACK [9:0]"},
    {IcFamily::KYR_KYR0482, 0x2C, "SENSE_OFFSET", RO, "SENSE_OFFSET [8:0]"},

    {IcFamily::KYR_KYR7350, 0x05, "CONFIG", RW,
     "ONCOMP [15], AUTO [14], SENSE [13], GAINS [12], GAIND [11], PLAY_MODE [10:9], RET [8], SYNC [7], RST [6], "
     "POL_SENSE [5], OE [4], DS [3], PLAY_SRATE [2:0]"},
    {IcFamily::KYR_KYR7350, 0x07, "SUP_RISE", RW, "I2C_ADDR [15:12], LP [11], VDD [10:6], TI_RISE [5:0]", "I2C_ADDR"},
    {IcFamily::KYR_KYR7350, 0x0B, "COMM", RW,
     "RDAI [12], STR [11], OD [10], GPIOSEL [9:7], GPIODIR [6], TOUT [5], RDADDR [4:0]"},
    {IcFamily::KYR_KYR7350, 0x10, "IC_STATUS", RO,
     "STATE [9:8], OVV [7], OVT [6], MAX_POWER [5], IDAC [4], UVLO [3], SC [2], FULL [1], PLAY [0]"},
    {IcFamily::KYR_KYR7350, 0x12, "REG_0X12", RO, ""},
    {IcFamily::KYR_KYR7350, 0x1B, "RAM_DATA", RO, ""},
    {IcFamily::KYR_KYR7350, 0x1E, "CHIP_ID", RO, "CHIP_REV [15:12], CHIP_ID [11:0]"},
    {IcFamily::KYR_KYR7350, 0x1F, "INT_STATUS", RO,
     "IS_FHE [6], IS_STCHG [5], IS_MXERR [4], IS_SENSF [3], IS_PLAY [2], IS_MAXP [1], IS_ERR [0]"},
};

// The name is checked too, because the lookup here is by address only.
TEST(RegisterMaps, SpotChecksMatchTheIcDocumentation)
{
    for (const SpotCheck& spot : kSpotChecks) {
        SCOPED_TRACE(IcDefinition::toString(spot.family) + " " + std::string(spot.name));
        const RegisterDefinition* reg = IcDefinition::getIcRegisterDefinition(spot.family, spot.address);
        ASSERT_NE(reg, nullptr);
        EXPECT_EQ(reg->name, spot.name);
        EXPECT_EQ(describeFields(*reg), spot.fields);
        for (const auto& field : reg->fields) {
            // A field named in writeOnlyField must be WRITE_ONLY and every other field must have
            // spot.access; in SUP_RISE, for example, I2C_ADDR is write-only while LP, VDD and
            // TI_RISE are read-write.
            EXPECT_EQ(field.accessMode, field.name == spot.writeOnlyField ? Mode::WRITE_ONLY : spot.access) << field.name;
        }
    }
}

TEST(RegisterMaps, OnlyI2cAddrOfKyr7350IsWriteOnly)
{
    // Collects every write-only field of every family as "FAMILY REGISTER FIELD".
    std::vector<std::string> writeOnly;
    for (IcFamily family : kAllFamilies) {
        for (const auto& [address, reg] : *IcDefinition::getIcRegistersDefinition(family)) {
            for (const auto& field : reg.fields) {
                if (field.accessMode == Mode::WRITE_ONLY) {
                    writeOnly.push_back(IcDefinition::toString(family) + " " + reg.name + " " + field.name);
                }
            }
        }
    }
    // Whole-vector equality, so any other write-only field in any family also fails the test.
    EXPECT_EQ(writeOnly, std::vector<std::string>{"KYR7350 SUP_RISE I2C_ADDR"});
}

TEST(RegisterMaps, FamiliesOutsideTheThreeHaveNoMap)
{
    // None of these values belongs to one of the three mapped families, so the map lookup and both
    // single-register lookups must return null.
    for (int value : {0, 4, 5, 255}) {
        const auto family = static_cast<IcFamily>(value);
        SCOPED_TRACE(value);
        EXPECT_EQ(IcDefinition::getIcRegistersDefinition(family), nullptr);
        // The uint8_t argument selects the address overload and the std::string argument the name
        // overload.
        EXPECT_EQ(IcDefinition::getIcRegisterDefinition(family, uint8_t{0x00}), nullptr);
        EXPECT_EQ(IcDefinition::getIcRegisterDefinition(family, std::string("REFERENCE")), nullptr);
    }
}

TEST(RegisterMaps, AddressLookupGivesNullForAddressesTheMapLacks)
{
    // 0x27 lies between CHIPID at 0x26 and VFEEDBACK at 0x28, so lookup by address takes only an
    // exact key and never the nearest register.
    EXPECT_EQ(IcDefinition::getIcRegisterDefinition(IcFamily::KYR_KYR0482, uint8_t{0x27}), nullptr);
    EXPECT_EQ(IcDefinition::getIcRegisterDefinition(IcFamily::KYR_KYR0482, uint8_t{0x26})->name, "CHIPID");
    EXPECT_EQ(IcDefinition::getIcRegisterDefinition(IcFamily::KYR_KYR0482, uint8_t{0x28})->name, "VFEEDBACK");
    for (IcFamily family : kAllFamilies) {
        // 0xFF lies past the last address of every family.
        EXPECT_EQ(IcDefinition::getIcRegisterDefinition(family, uint8_t{0xFF}), nullptr);
    }
}

struct NameLookup {
    IcFamily family;
    std::string name;
    std::optional<uint8_t> address;  // nullopt: no register of that name
};

TEST(RegisterMaps, NameLookupIsExactAndCaseSensitive)
{
    // The same name can exist in one family and not another (CHIP_ID in KYR3160, CHIPID in
    // KYR0482); a trailing space, other letter case or an empty name all find nothing, and
    // "REG_0x12" misses REG_0X12 by the case of one letter.
    const NameLookup cases[] = {
        {IcFamily::KYR_KYR3160, "SPI", 0x09},
        {IcFamily::KYR_KYR3160, "CHIP_ID", 0x0F},
        {IcFamily::KYR_KYR3160, "chip_id", std::nullopt},
        {IcFamily::KYR_KYR3160, "Chip_Id", std::nullopt},
        {IcFamily::KYR_KYR3160, "SPI ", std::nullopt},
        {IcFamily::KYR_KYR3160, "", std::nullopt},
        {IcFamily::KYR_KYR0482, "CHIP_ID", std::nullopt},
        {IcFamily::KYR_KYR0482, "CHIPID", 0x26},
        {IcFamily::KYR_KYR0482, "SENSE1P", 0x0C},
        {IcFamily::KYR_KYR0482, "RAM_DATA", 0x2B},
        {IcFamily::KYR_KYR7350, "RAM_DATA", 0x1B},
        {IcFamily::KYR_KYR7350, "REG_0x12", std::nullopt},
        {IcFamily::KYR_KYR7350, "STATE", std::nullopt},  // a field name, not a register name
    };
    for (const NameLookup& lookup : cases) {
        SCOPED_TRACE(IcDefinition::toString(lookup.family) + " '" + lookup.name + "'");
        const RegisterDefinition* reg = IcDefinition::getIcRegisterDefinition(lookup.family, lookup.name);
        if (lookup.address) {
            ASSERT_NE(reg, nullptr);
            EXPECT_EQ(reg->address, *lookup.address);
            // Also checks that the register found carries exactly the name that was asked for.
            EXPECT_EQ(reg->name, lookup.name);
        } else {
            EXPECT_EQ(reg, nullptr);
        }
    }
}

TEST(RegisterMaps, FamilyNames)
{
    // Each family prints without the enumerator's "KYR_" prefix.
    EXPECT_EQ(IcDefinition::toString(IcFamily::KYR_KYR3160), "KYR3160");
    EXPECT_EQ(IcDefinition::toString(IcFamily::KYR_KYR0482), "KYR0482");
    EXPECT_EQ(IcDefinition::toString(IcFamily::KYR_KYR7350), "KYR7350");
    EXPECT_EQ(IcDefinition::toString(IcFamily::UNKNOWN), "UNKNOWN");
    // A value outside the enumerators prints the same as UNKNOWN.
    EXPECT_EQ(IcDefinition::toString(static_cast<IcFamily>(0)), "UNKNOWN");

    // enumName keeps the full enumerator name, and with true, enumCast is expected to accept the
    // all-lowercase spelling.
    EXPECT_EQ(varnel::enums::enumName(IcFamily::KYR_KYR0482), "KYR_KYR0482");
    EXPECT_EQ(varnel::enums::enumCast<IcFamily>("kyr_kyr7350", true), IcFamily::KYR_KYR7350);
}

}  // namespace
