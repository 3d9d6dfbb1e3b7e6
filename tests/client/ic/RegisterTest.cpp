// Register values and the field views that read, write and print them.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "client/ic/IcDefinition.h"
#include "client/ic/Register.h"

namespace {

using Kyr::IcFamily;
using Kyr::Register;
using Kyr::RegisterDefinition;

// Looks the definition up by IC family and register name. A name the family lacks throws
// logic_error, so a wrong fixture fails loudly instead of dereferencing a null definition.
Register makeRegister(IcFamily family, const std::string& name, uint16_t value)
{
    const RegisterDefinition* definition = Kyr::IcDefinition::getIcRegisterDefinition(family, name);
    if (definition == nullptr) {
        throw std::logic_error("test needs register " + name);
    }
    return Register(*definition, value);
}

// Expects `call` to throw std::invalid_argument with exactly `message`.
template <typename Call>
void expectInvalidArgument(Call call, const std::string& message)
{
    // Catches only std::invalid_argument. If nothing is thrown, ADD_FAILURE records the miss and
    // the test goes on. Any other exception type escapes to gtest, which fails the test.
    try {
        call();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(error.what(), message);
    }
}

// A default-constructed Register has address 0, value 0 and no definition. A defined one takes its
// address from the definition, 0x28 for VFEEDBACK, and not from the value passed in.
TEST(Register, ConstructionTakesTheAddressFromTheDefinition)
{
    const Register none;
    EXPECT_EQ(none.getAddress(), 0);
    EXPECT_EQ(none.getValue(), 0);
    EXPECT_EQ(none.getDefinition(), nullptr);

    Register defined = makeRegister(IcFamily::KYR_KYR0482, "VFEEDBACK", 0x1234);
    EXPECT_EQ(defined.getAddress(), 0x28);
    EXPECT_EQ(defined.getValue(), 0x1234);
    EXPECT_EQ(defined.getDefinition()->name, "VFEEDBACK");
    EXPECT_EQ(defined.getFields().size(), 5u);
}

TEST(Register, WithoutDefinitionHasNoFields)
{
    // A register built from a bare address has no definition, and the two lookup paths fail
    // differently: getField throws, while setFieldValue returns false and leaves the value
    // untouched.
    Register reg(0x40, 0x1234);
    EXPECT_EQ(reg.getAddress(), 0x40);
    EXPECT_EQ(reg.getDefinition(), nullptr);
    EXPECT_TRUE(reg.getFields().empty());
    expectInvalidArgument([&] { reg.getField("REFERENCE"); }, "Register definition is unknown");
    EXPECT_FALSE(reg.setFieldValue("REFERENCE", 1));
    EXPECT_EQ(reg.getValue(), 0x1234);
}

TEST(Register, FieldLookupIsExact)
{
    // Field names match exactly. SENSERAW0 defines no fields, so not even its own name is one.
    // "Mode" is found but "MODE" is not. "SENSE ALL" keeps its space, so "SENSE_ALL" misses.
    Register rawSense = makeRegister(IcFamily::KYR_KYR0482, "SENSERAW0", 0xFFFF);
    EXPECT_TRUE(rawSense.getFields().empty());
    expectInvalidArgument([&] { rawSense.getField("SENSERAW0"); }, "Register not found : SENSERAW0");

    Register ram = makeRegister(IcFamily::KYR_KYR3160, "RAM", 0x0003);
    EXPECT_EQ(ram.getField("Mode").getValue(), 3);
    expectInvalidArgument([&] { ram.getField("MODE"); }, "Register not found : MODE");

    Register status = makeRegister(IcFamily::KYR_KYR0482, "IC_STATUS", 0x4000);
    EXPECT_EQ(status.getField("SENSE ALL").getDefinition().offset, 14);
    EXPECT_EQ(status.getField("SENSE ALL").getValue(), 1);
    expectInvalidArgument([&] { status.getField("SENSE_ALL"); }, "Register not found : SENSE_ALL");

    // An unknown name passed to setFieldValue gives false rather than an exception, and the
    // register keeps 0x4000.
    EXPECT_FALSE(status.setFieldValue("SENSE_ALL", 0));
    EXPECT_EQ(status.getValue(), 0x4000);
}

// One write case: the register starts at `before` and `written` goes to `field`. The case expects
// the result `accepted` and the register value `after`, which must equal `before` when the write
// is refused.
struct FieldWrite {
    IcFamily family;
    const char* reg;
    const char* field;
    uint16_t before;
    uint16_t written;
    bool accepted;
    uint16_t after;
};

TEST(Register, SetValueReplacesOnlyTheFieldBitsAndRefusesWiderValues)
{
    // Widths can be read off the rows. PLAY is bits 2:0, so 0xFFF8 with 5 gives 0xFFFD, and 8
    // needs a fourth bit and is refused. DHS is bits 11:5: 0x7F shifted by 5 is 0x0FE0, which with
    // 0x801F gives 0x8FFF. I2C_ADDR is bits 15:12, so 15 fits and 16 does not.
    const FieldWrite cases[] = {
        {IcFamily::KYR_KYR3160, "CONFIG", "PLAY", 0xFFF8, 5, true, 0xFFFD},
        {IcFamily::KYR_KYR3160, "CONFIG", "PLAY", 0x0007, 0, true, 0x0000},
        {IcFamily::KYR_KYR3160, "CONFIG", "PLAY", 0x0A81, 8, false, 0x0A81},
        {IcFamily::KYR_KYR3160, "DEADTIME", "DHS", 0x801F, 0x7F, true, 0x8FFF},
        {IcFamily::KYR_KYR3160, "DEADTIME", "DHS", 0x0000, 0x80, false, 0x0000},
        {IcFamily::KYR_KYR3160, "CONFIG", "ONCOMP", 0x0000, 1, true, 0x0800},
        {IcFamily::KYR_KYR3160, "CONFIG", "ONCOMP", 0x0000, 2, false, 0x0000},
        {IcFamily::KYR_KYR7350, "SUP_RISE", "I2C_ADDR", 0x0ABC, 15, true, 0xFABC},
        {IcFamily::KYR_KYR7350, "SUP_RISE", "I2C_ADDR", 0x0ABC, 16, false, 0x0ABC},
        {IcFamily::KYR_KYR0482, "SENSEDATA0", "SENSEDATA", 0x1234, 0xFFFF, true, 0xFFFF},
        {IcFamily::KYR_KYR0482, "SENSEDATA0", "SENSEDATA", 0x1234, 0x0000, true, 0x0000},
    };
    for (const FieldWrite& write : cases) {
        SCOPED_TRACE(std::string(write.reg) + "." + write.field + " <- " + std::to_string(write.written));
        // Both write paths are checked, the field view's setValue and the register's
        // setFieldValue. Each starts from a fresh register at `before`, so the second path does
        // not see the first one's result.
        Register reg = makeRegister(write.family, write.reg, write.before);
        EXPECT_EQ(reg.getField(write.field).setValue(write.written), write.accepted);
        EXPECT_EQ(reg.getValue(), write.after);
        if (write.accepted) {
            EXPECT_EQ(reg.getField(write.field).getValue(), write.written);
        }

        Register viaName = makeRegister(write.family, write.reg, write.before);
        EXPECT_EQ(viaName.setFieldValue(write.field, write.written), write.accepted);
        EXPECT_EQ(viaName.getValue(), write.after);
    }
}

TEST(Register, OverlappingFieldsShareTheirBits)
{
    Register spi = makeRegister(IcFamily::KYR_KYR3160, "SPI", 0x0000);
    // RS=3 sets bits 6:5, which gives 0x0060. SHORT and TE read 3 as well, so all three fields
    // cover the same two bits.
    ASSERT_TRUE(spi.getField("RS").setValue(3));
    EXPECT_EQ(spi.getValue(), 0x0060);
    EXPECT_EQ(spi.getField("SHORT").getValue(), 3);
    EXPECT_EQ(spi.getField("TE").getValue(), 3);
    EXPECT_EQ(spi.getField("TE").getDefinition().width, 2);
}

TEST(Register, FieldViewsWriteTheirOwnRegisterOnly)
{
    Register reg = makeRegister(IcFamily::KYR_KYR3160, "IC_STATUS", 0x0000);
    // getFields returns views in definition order, 11 for this register, from STATE to EMPTY.
    std::vector<Register::Field> fields = reg.getFields();
    ASSERT_EQ(fields.size(), 11u);
    EXPECT_EQ(fields.front().getName(), "STATE");
    EXPECT_EQ(fields.back().getName(), "EMPTY");

    // The copy is taken before the write. A view writes into the register it came from, so STATE=2
    // at bits 11:10 makes reg 0x0800 while the copy stays 0.
    const Register copy = reg;
    ASSERT_TRUE(fields.front().setValue(2));
    EXPECT_EQ(reg.getValue(), 0x0800);
    EXPECT_EQ(copy.getValue(), 0x0000);

    // Later changes to the register show through an existing view.
    reg.setValue(0x0C00);
    // 0x0C00 shifted right by 10 and masked to two bits gives STATE = 3.
    EXPECT_EQ(fields.front().getValue(), 3);
}

struct Rendering {
    IcFamily family;
    const char* reg;
    uint16_t value;
    const char* field;
    const char* text;
};

TEST(Register, ToStringShowsBitRangeAndUpperCaseHex)
{
    // The format is "NAME [high:low] : 0xHEX", and a one-bit field shows a single index. The hex
    // is upper case with no leading zeros. From IC_STATUS 0x0A81, STATE (bits 11:10) is 2, OVV
    // (bit 9) is 1 and OVT (bit 8) is 0.
    const Rendering cases[] = {
        {IcFamily::KYR_KYR3160, "IC_STATUS", 0x0A81, "STATE", "STATE [11:10] : 0x2"},
        {IcFamily::KYR_KYR3160, "IC_STATUS", 0x0A81, "OVV", "OVV [9] : 0x1"},
        {IcFamily::KYR_KYR3160, "IC_STATUS", 0x0A81, "OVT", "OVT [8] : 0x0"},
        {IcFamily::KYR_KYR3160, "IC_STATUS", 0x0A81, "EMPTY", "EMPTY [0] : 0x1"},
        {IcFamily::KYR_KYR0482, "SENSEDATA0", 0xA5C3, "SENSEDATA", "SENSEDATA [15:0] : 0xA5C3"},
        {IcFamily::KYR_KYR0482, "SENSEDATA0", 0x0000, "SENSEDATA", "SENSEDATA [15:0] : 0x0"},
        {IcFamily::KYR_KYR0482, "IC_STATUS", 0x4000, "SENSE ALL", "SENSE ALL [14] : 0x1"},
        {IcFamily::KYR_KYR3160, "DEADTIME", 0x0FE0, "DHS", "DHS [11:5] : 0x7F"},
    };
    for (const Rendering& rendering : cases) {
        Register reg = makeRegister(rendering.family, rendering.reg, rendering.value);
        EXPECT_EQ(reg.getField(rendering.field).toString(), rendering.text);
    }
}

TEST(Register, ToStringUsesAFormatterWithTheHexValueAfterIt)
{
    using Field = RegisterDefinition::FieldDefinition;
    // The field arguments are name, offset, width, access and an optional formatter. LOW at offset
    // 0 with width 4 renders as [3:0], and MODE at offset 4 renders as [7:4].
    const RegisterDefinition definition(
        "TEST", 0x40,
        {Field("MODE", 4, 4, RegisterDefinition::AccessMode::READ_WRITE,
               [](const uint16_t& v) { return v == 0xA ? std::string("ten") : std::string("other"); }),
         Field("LOW", 0, 4, RegisterDefinition::AccessMode::READ_WRITE)});
    // 0x00A0 holds 0xA in MODE and 0 in LOW. MODE's formatter therefore gives "ten", followed by
    // the hex in parentheses, and LOW, which has no formatter, shows only hex.
    Register reg(definition, 0x00A0);
    EXPECT_EQ(reg.getField("MODE").toString(), "MODE [7:4] : ten (0xA)");
    EXPECT_EQ(reg.getField("LOW").toString(), "LOW [3:0] : 0x0");
}

}  // namespace
