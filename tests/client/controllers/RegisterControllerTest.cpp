// The register controller against a stack without a link: the exact request
// bytes, the decoding of the answers by the family the kit names, the lookups
// by name and field path, and the kit object's getter.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "client/controllers/RegisterController.h"
#include "client/devkit/DevKit.h"
#include "client/ic/IcDefinition.h"
#include "tests/support/FakeStacks.h"
#include "tests/support/TestHelpers.h"

namespace {

using test::Bytes;
using test::whatOf;
using test::requestErrorOf;
using ::testing::HasSubstr;

// A kit whose slot 0 carries a KYR3160 and slot 1 a KYR7350.
std::shared_ptr<const DevKitInfo> twoSlotInfo()
{
    // The first slot keeps its default id. The second slot is given id 1, so lookups for slots 0
    // and 1 find their own families.
    auto info = std::make_shared<DevKitInfo>();
    DevKitInfo::SlotInfo first;
    first.icInfo = Kyr::IcInfo::KYR3160_IC_INFO;
    DevKitInfo::SlotInfo second;
    second.id = 1;
    second.icInfo = Kyr::IcInfo::KYR7350_IC_INFO;
    // getSlots() returns a mutable reference, so assigning to it replaces the slot list.
    info->getSlots() = {first, second};
    return info;
}

class RegisterControllerTest : public ::testing::Test {
protected:
    test::ScriptedDkStack stack;
    // The kit information lets lookups by name and by field path resolve addresses by each slot's
    // family.
    RegisterController controller{stack, twoSlotInfo()};
};

// --- what each operation sends -------------------------------------------

struct RequestCase {
    const char* name;
    std::function<void(RegisterController&)> call;
    DkCommandId id;
    Bytes request;
    // Read answers are a family byte, one more byte, a two-byte count, then three-byte entries of
    // address and 16-bit value.
    Bytes answer;  // the smallest answer the operation accepts
};

// A read sends a fixed 0x01, the slot and a two-byte count, then the addresses in the order given
// with duplicates kept. An empty list and readAllRegisters both send a count of 0. A write sends
// slot, address and a big-endian value. A persisted write adds a mask. Polling sends slot,
// two-byte count and addresses. A reset sends only the slot.
const RequestCase kRequests[] = {
    {"ReadListInOrderWithDuplicates", [](RegisterController& c) { c.readRegisters(2, {5, 3, 5}); },
     CommandId_ReadRegister, {0x01, 0x02, 0x00, 0x03, 0x05, 0x03, 0x05}, {0x01, 0x00, 0x00, 0x00}},
    {"ReadEmptyListAsksForAll", [](RegisterController& c) { c.readRegisters(0, {}); }, CommandId_ReadRegister,
     {0x01, 0x00, 0x00, 0x00}, {0x01, 0x00, 0x00, 0x00}},
    {"ReadAll", [](RegisterController& c) { c.readAllRegisters(1); }, CommandId_ReadRegister,
     {0x01, 0x01, 0x00, 0x00}, {0x03, 0x00, 0x00, 0x00}},
    {"Write", [](RegisterController& c) { c.writeRegister(1, 0x05, 0x1234); }, CommandId_SetRegister,
     {0x01, 0x05, 0x12, 0x34}, {0x00}},
    {"WriteRegisterObject", [](RegisterController& c) { c.writeRegister(0, Kyr::Register(0x0A, 0xBEEF)); },
     CommandId_SetRegister, {0x00, 0x0A, 0xBE, 0xEF}, {0x07}},
    {"WritePersisted", [](RegisterController& c) { c.writeDefaultRegister(3, 0x07, {0x1234, 0xFFFF}); },
     CommandId_SetRegisterDefault, {0x03, 0x07, 0x12, 0x34, 0xFF, 0xFF}, {}},
    {"ReadPersisted", [](RegisterController& c) { c.readDefaultRegisters(4); }, CommandId_GetRegisterDefault,
     {0x04}, {0x00, 0x00}},
    {"PollingList", [](RegisterController& c) { c.registerSetPolling(1, {7, 7}); }, CommandId_SetRegisterPolling,
     {0x01, 0x00, 0x02, 0x07, 0x07}, {}},
    {"PollingEmptyList", [](RegisterController& c) { c.registerSetPolling(0, {}); }, CommandId_SetRegisterPolling,
     {0x00, 0x00, 0x00}, {}},
    {"ResetIcError", [](RegisterController& c) { c.resetIcError(2); }, CommandId_ResetIcError, {0x02}, {0x00}},
};

class RegisterRequestTest : public RegisterControllerTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RegisterRequestTest, SendsOneRequestWithTheExactPayload)
{
    const RequestCase& c = GetParam();
    stack.answer(c.id, c.answer);
    EXPECT_EQ(requestErrorOf([&] { c.call(controller); }), std::nullopt);
    ASSERT_EQ(stack.sent().size(), 1u);
    EXPECT_EQ(stack.lastSent().id, c.id);
    EXPECT_EQ(stack.lastSent().payload, c.request);
    EXPECT_EQ(stack.lastSent().timeout, std::nullopt);  // the link's default
}

TEST_P(RegisterRequestTest, KitFailuresReachTheCaller)
{
    const RequestCase& c = GetParam();
    // Each kit status maps to one error code: TIMED_OUT to TIMEOUT, REJECTED to REQ_REJECTED, and
    // CANCELLED to DISCONNECTED.
    const std::pair<DkRequest::Status, RequestError::ErrorCode> failures[] = {
        {DkRequest::TIMED_OUT, RequestError::TIMEOUT},
        {DkRequest::REJECTED, RequestError::REQ_REJECTED},
        {DkRequest::CANCELLED, RequestError::DISCONNECTED},
    };
    for (const auto& [status, code] : failures) {
        stack.endWith(c.id, status);
        EXPECT_EQ(requestErrorOf([&] { c.call(controller); }), code) << status;
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, RegisterRequestTest, ::testing::ValuesIn(kRequests),
                         [](const auto& info) { return std::string(info.param.name); });

// --- malformed answers ----------------------------------------------------

struct MalformedCase {
    const char* name;
    std::function<void(RegisterController&)> call;
    DkCommandId id;
    Bytes answer;
};

// Every case departs from the exact length its answer needs. Reads need the count to match the
// three-byte entries, persisted reads need it to match five-byte entries, plain writes and resets
// need exactly one byte, and persisted writes and polling need no bytes.
const MalformedCase kMalformed[] = {
    {"ReadEmpty", [](RegisterController& c) { c.readAllRegisters(0); }, CommandId_ReadRegister, {}},
    {"ReadShortCount", [](RegisterController& c) { c.readAllRegisters(0); }, CommandId_ReadRegister,
     {0x01, 0x00, 0x00}},
    {"ReadCountBeyondEntries", [](RegisterController& c) { c.readAllRegisters(0); }, CommandId_ReadRegister,
     {0x01, 0x00, 0x00, 0x02, 0x05, 0x00, 0x01}},
    {"ReadShortEntry", [](RegisterController& c) { c.readAllRegisters(0); }, CommandId_ReadRegister,
     {0x01, 0x00, 0x00, 0x01, 0x05, 0x00}},
    {"ReadByteLeftOver", [](RegisterController& c) { c.readRegisters(0, {5}); }, CommandId_ReadRegister,
     {0x01, 0x00, 0x00, 0x01, 0x05, 0x00, 0x01, 0xFF}},
    {"WriteNoByte", [](RegisterController& c) { c.writeRegister(0, 1, 2); }, CommandId_SetRegister, {}},
    {"WriteTwoBytes", [](RegisterController& c) { c.writeRegister(0, 1, 2); }, CommandId_SetRegister,
     {0x00, 0x00}},
    {"WritePersistedOneByte", [](RegisterController& c) { c.writeDefaultRegister(0, 1, {2, 3}); },
     CommandId_SetRegisterDefault, {0x00}},
    {"ReadPersistedShortEntry", [](RegisterController& c) { c.readDefaultRegisters(0); },
     CommandId_GetRegisterDefault, {0x00, 0x01, 0x05, 0x12, 0x34, 0xFF}},
    {"ReadPersistedByteLeftOver", [](RegisterController& c) { c.readDefaultRegisters(0); },
     CommandId_GetRegisterDefault, {0x00, 0x00, 0x00}},
    {"PollingOneByte", [](RegisterController& c) { c.registerSetPolling(0, {1}); }, CommandId_SetRegisterPolling,
     {0x00}},
    {"ResetIcErrorEmpty", [](RegisterController& c) { c.resetIcError(0); }, CommandId_ResetIcError, {}},
    {"ResetIcErrorTwoBytes", [](RegisterController& c) { c.resetIcError(0); }, CommandId_ResetIcError,
     {0x01, 0x01}},
};

class MalformedAnswerTest : public RegisterControllerTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedAnswerTest, FailsToDecode)
{
    const MalformedCase& c = GetParam();
    stack.answer(c.id, c.answer);
    EXPECT_EQ(requestErrorOf([&] { c.call(controller); }), RequestError::DECODING_EXCEPTION);
}

INSTANTIATE_TEST_SUITE_P(Answers, MalformedAnswerTest, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegisterControllerTest, AddressListBeyondTheCountIsRefusedBeforeSending)
{
    // 65536 addresses cannot be held in the two-byte count. Both operations refuse with
    // ENCODING_EXCEPTION and send nothing.
    const std::vector<uint8_t> tooMany(65536, 1);
    EXPECT_EQ(requestErrorOf([&] { controller.readRegisters(0, tooMany); }), RequestError::ENCODING_EXCEPTION);
    EXPECT_EQ(requestErrorOf([&] { controller.registerSetPolling(0, tooMany); }), RequestError::ENCODING_EXCEPTION);
    EXPECT_TRUE(stack.sent().empty());
}

// --- decoding -------------------------------------------------------------

TEST_F(RegisterControllerTest, RegistersAreDecodedWithTheFamilyTheKitNames)
{
    // Slot 0 is a KYR3160 by the kit information, but the answer names the
    // KYR0482: its map is the one used, so 0x26 is known and 0x05 has the
    // KYR0482 fields. 0x27 is a gap in that map; 0x05 comes twice and the
    // second value wins.
    stack.answer(CommandId_ReadRegister, {0x02, 0xAA, 0x00, 0x04,  //
                                          0x05, 0x00, 0x01,        //
                                          0x26, 0x04, 0x82,        //
                                          0x27, 0x12, 0x34,        //
                                          0x05, 0x80, 0x10});
    // The result holds every address in the answer, not just the one asked for. That gives three
    // entries, with the second 0x05 value, 0x8010, kept.
    auto registers = controller.readRegisters(0, {0x05});

    ASSERT_EQ(registers.size(), 3u);
    Kyr::Register& config = registers.at(0x05);
    EXPECT_EQ(config.getValue(), 0x8010);
    ASSERT_NE(config.getDefinition(), nullptr);
    EXPECT_EQ(config.getDefinition(),
              Kyr::IcDefinition::getIcRegisterDefinition(Kyr::IcFamily::KYR_KYR0482, uint8_t{0x05}));
    // The field is decoded with the KYR0482 layout taken from the answer's family byte.
    EXPECT_EQ(config.getField("SC").getValue(), 1u);

    ASSERT_NE(registers.at(0x26).getDefinition(), nullptr);
    EXPECT_EQ(registers.at(0x26).getDefinition()->name, "CHIPID");
    EXPECT_EQ(registers.at(0x26).getValue(), 0x0482);

    // An address with no definition still gives a register, with its address and value kept.
    EXPECT_EQ(registers.at(0x27).getDefinition(), nullptr);
    EXPECT_EQ(registers.at(0x27).getAddress(), 0x27);
    EXPECT_EQ(registers.at(0x27).getValue(), 0x1234);
}

TEST_F(RegisterControllerTest, FamiliesOutsideTheKnownOnesGiveRegistersWithoutDefinition)
{
    // For these family bytes every register comes back without a definition, but with address and
    // value intact.
    for (uint8_t family : {0x00, 0x04, 0x09}) {
        stack.answer(CommandId_ReadRegister, {family, 0x00, 0x00, 0x02, 0x00, 0x00, 0x11, 0x05, 0xAB, 0xCD});
        auto registers = controller.readAllRegisters(0);
        ASSERT_EQ(registers.size(), 2u) << int{family};
        EXPECT_EQ(registers.at(0x00).getDefinition(), nullptr);
        EXPECT_EQ(registers.at(0x00).getValue(), 0x0011);
        EXPECT_EQ(registers.at(0x05).getDefinition(), nullptr);
        EXPECT_EQ(registers.at(0x05).getAddress(), 0x05);
        EXPECT_EQ(registers.at(0x05).getValue(), 0xABCD);
    }
}

TEST_F(RegisterControllerTest, PersistedValuesKeepValueAndMaskByAddress)
{
    // The answer is a two-byte count followed by five-byte entries of address, value and mask. The
    // second entry for 0x07 replaces the first, which leaves two addresses.
    stack.answer(CommandId_GetRegisterDefault, {0x00, 0x03,                    //
                                                0x07, 0x12, 0x34, 0xFF, 0x00,  //
                                                0x01, 0x00, 0x02, 0x00, 0x03,  //
                                                0x07, 0xAB, 0xCD, 0x0F, 0x0F});
    auto persisted = controller.readDefaultRegisters(0);
    ASSERT_EQ(persisted.size(), 2u);
    EXPECT_EQ(persisted.at(0x01).value, 0x0002);
    EXPECT_EQ(persisted.at(0x01).mask, 0x0003);
    EXPECT_EQ(persisted.at(0x07).value, 0xABCD);
    EXPECT_EQ(persisted.at(0x07).mask, 0x0F0F);
}

TEST_F(RegisterControllerTest, ResetIcErrorReportsTheKitsByte)
{
    // Any non-zero byte reports true, not just 0x01.
    for (const auto& [byte, expected] : {std::pair<uint8_t, bool>{0x00, false}, {0x01, true}, {0x02, true}}) {
        stack.answer(CommandId_ResetIcError, {byte});
        EXPECT_EQ(controller.resetIcError(0), expected) << int{byte};
    }
}

// --- single registers, names and field paths --------------------------------

TEST_F(RegisterControllerTest, ReadingOneRegisterByAddress)
{
    stack.answer(CommandId_ReadRegister, {0x01, 0x00, 0x00, 0x01, 0x05, 0x00, 0x21});
    Kyr::Register config = controller.readRegister(0, uint8_t{0x05});
    EXPECT_EQ(config.getAddress(), 0x05);
    EXPECT_EQ(config.getValue(), 0x0021);
    ASSERT_NE(config.getDefinition(), nullptr);
    EXPECT_EQ(config.getDefinition()->name, "CONFIG");
    // Reading one address sends a one-address read list.
    EXPECT_EQ(stack.lastSent().payload, (Bytes{0x01, 0x00, 0x00, 0x01, 0x05}));

    // The bool overload fills the given register in place, with the value and with a definition
    // looked up by the slot's family.
    Kyr::Register reg(0x05, 0);
    EXPECT_TRUE(controller.readRegister(0, reg));
    EXPECT_EQ(reg.getValue(), 0x0021);
    EXPECT_NE(reg.getDefinition(), nullptr);
}

TEST_F(RegisterControllerTest, AnAnswerWithoutTheAddressIsNoRegister)
{
    // Only 0x11 comes back for 0x10: no stand-in register 0 holding 0.
    stack.answer(CommandId_ReadRegister, {0x01, 0x00, 0x00, 0x01, 0x11, 0x00, 0x01});
    // A missing address throws, with the address in hex in the message.
    EXPECT_EQ(whatOf<std::runtime_error>([&] { controller.readRegister(0, uint8_t{0x10}); }),
              "Register not found : 0x10");

    Kyr::Register reg(0x10, 0x5555);
    // The bool overload returns false instead and leaves the register's address and value
    // untouched.
    EXPECT_FALSE(controller.readRegister(0, reg));
    EXPECT_EQ(reg.getAddress(), 0x10);
    EXPECT_EQ(reg.getValue(), 0x5555);
}

TEST_F(RegisterControllerTest, ReadingByNameUsesTheSlotFamily)
{
    // CHIP_ID is 0x0F in the KYR3160 map of slot 0.
    stack.answer(CommandId_ReadRegister, {0x01, 0x00, 0x00, 0x01, 0x0F, 0x00, 0x31});
    EXPECT_EQ(controller.readRegister(0, std::string("CHIP_ID")).getValue(), 0x0031);
    // The name is turned into its address before sending, so only 0x0F goes out.
    EXPECT_EQ(stack.lastSent().payload, (Bytes{0x01, 0x00, 0x00, 0x01, 0x0F}));
}

TEST_F(RegisterControllerTest, UnknownNamesAndSlotsSendNothing)
{
    // Built with no kit information, so every name lookup fails.
    RegisterController withoutInfo(stack, nullptr);
    struct Lookup {
        RegisterController* controller;
        uint8_t slot;
        const char* name;
    };
    const Lookup lookups[] = {
        {&controller, 2, "CONFIG"},      // as many slots as the kit has: no such slot
        {&controller, 0, "INT_ENABLE"},  // a KYR7350 name; slot 0 is a KYR3160
        {&controller, 0, "config"},      // names are case-sensitive
        {&withoutInfo, 0, "CONFIG"},
    };
    for (const Lookup& l : lookups) {
        // Each lookup throws with the name as given, before any request is built.
        EXPECT_EQ(whatOf<std::runtime_error>([&] { l.controller->readRegister(l.slot, std::string(l.name)); }),
                  std::string("Register not found : ") + l.name);
    }
    EXPECT_TRUE(stack.sent().empty());
}

TEST_F(RegisterControllerTest, DefinitionLookupsBySlot)
{
    // Lookups by name and by address both go through the slot's family. Slot 2 is out of range,
    // and a controller without information yields null.
    EXPECT_EQ(controller.getRegisterDefinition(1, std::string("INT_ENABLE")),
              Kyr::IcDefinition::getIcRegisterDefinition(Kyr::IcFamily::KYR_KYR7350, uint8_t{0x08}));
    EXPECT_EQ(controller.getRegisterDefinition(0, uint8_t{0x08})->name, "RAM");
    EXPECT_EQ(controller.getRegisterDefinition(0, uint8_t{0x10}), nullptr);
    EXPECT_EQ(controller.getRegisterDefinition(2, uint8_t{0x00}), nullptr);
    EXPECT_EQ(RegisterController(stack, nullptr).getRegisterDefinition(0, uint8_t{0x00}), nullptr);
}

TEST_F(RegisterControllerTest, MalformedFieldPathsFailBeforeSending)
{
    // A path with no dot is invalid_argument. A dot with an empty register part gets past that
    // check but fails the name lookup with runtime_error. Neither sends anything.
    EXPECT_EQ(whatOf<std::invalid_argument>([&] { controller.readField(0, "CONFIG"); }),
              "Invalid field path: CONFIG");
    EXPECT_EQ(whatOf<std::invalid_argument>([&] { controller.writeField(0, "", 1); }), "Invalid field path: ");
    EXPECT_EQ(whatOf<std::runtime_error>([&] { controller.readField(0, ".PLAY"); }), "Register not found : ");
    EXPECT_TRUE(stack.sent().empty());
}

TEST_F(RegisterControllerTest, ReadingAField)
{
    // CONFIG of the KYR3160: PLAY is bits 2..0, DS bit 3.
    stack.answer(CommandId_ReadRegister, {0x01, 0x00, 0x00, 0x01, 0x05, 0x00, 0x0D});
    // 0x0D is 1101 in binary: PLAY, bits 2..0, is 101 = 5, and DS, bit 3, is 1.
    EXPECT_EQ(controller.readField(0, "CONFIG.PLAY"), 5u);
    EXPECT_EQ(controller.readField(0, "CONFIG.DS"), 1u);
    // Ending with its only dot: the register is read, the empty field name is not found.
    EXPECT_EQ(whatOf<std::invalid_argument>([&] { controller.readField(0, "CONFIG."); }), "Register not found : ");
    // Every readField reads the register again, including the "CONFIG." call that fails only after
    // its read.
    EXPECT_EQ(stack.sent().size(), 3u);
}

TEST_F(RegisterControllerTest, AFieldOfARegisterWithoutDefinitionIsUnknown)
{
    // Family byte 0x04 gives no definition, so the field name cannot be resolved.
    stack.answer(CommandId_ReadRegister, {0x04, 0x00, 0x00, 0x01, 0x05, 0x00, 0x0D});
    EXPECT_EQ(whatOf<std::invalid_argument>([&] { controller.readField(0, "CONFIG.PLAY"); }),
              "Register definition is unknown");
}

TEST_F(RegisterControllerTest, WritingAFieldKeepsTheOtherBits)
{
    stack.answer(CommandId_ReadRegister, {0x01, 0x00, 0x00, 0x01, 0x05, 0x0F, 0xF8});
    stack.answer(CommandId_SetRegister, {0x00});
    // This is a read-modify-write. 0x0FF8 with PLAY (bits 2..0) set to 6 becomes 0x0FFE, and the
    // other bits are kept.
    controller.writeField(0, "CONFIG.PLAY", 6);
    auto sent = stack.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, CommandId_ReadRegister);
    EXPECT_EQ(sent[1].id, CommandId_SetRegister);
    EXPECT_EQ(sent[1].payload, (Bytes{0x00, 0x05, 0x0F, 0xFE}));
}

TEST_F(RegisterControllerTest, AFieldValueThatDoesNotFitIsRefusedAndNothingIsWritten)
{
    stack.answer(CommandId_ReadRegister, {0x01, 0x00, 0x00, 0x01, 0x05, 0x0F, 0xF8});
    stack.answer(CommandId_SetRegister, {0x00});
    // PLAY has three bits, so 8 is out of range and refused after the read. The write is never
    // sent.
    EXPECT_THROW(controller.writeField(0, "CONFIG.PLAY", 8), std::out_of_range);
    ASSERT_EQ(stack.sent().size(), 1u);
    EXPECT_EQ(stack.lastSent().id, CommandId_ReadRegister);
}

TEST_F(RegisterControllerTest, CopiesWorkOnTheSameStackAndInformation)
{
    // A copy keeps the same stack and kit information, so its name lookups and requests behave
    // like the original's.
    RegisterController copy = controller;
    stack.answer(CommandId_ReadRegister, {0x01, 0x00, 0x00, 0x01, 0x0F, 0x00, 0x31});
    EXPECT_EQ(copy.readRegister(0, std::string("CHIP_ID")).getValue(), 0x0031);
    EXPECT_EQ(stack.sent().size(), 1u);
}

// --- the kit object's getter ---------------------------------------------

// A kit-information answer (layout 3) of a KYR7350 kit with one slot.
Bytes kyr7350KitInfo()
{
    return {0x03,                                 // layout
            0x00, 0x20,                           // product 32, KYR7350-KIT
            0x00, 0x01,                           // one slot
            0x00, 0x01, 'A', 0x01, 0x73, 0x50,    // "A", connected, chip id
            0x00, 0x03, '1', '.', '0'};           // firmware version
}

TEST(RegisterControllerOfTheKit, IsMadeOnceWithTheKitInformation)
{
    auto stack = std::make_shared<test::ScriptedDkStack>();
    DevKit kit(stack);
    // The kit information is fetched when the controller is first requested, so the failure
    // reaches the getter's caller.
    stack->endWith(CommandId_GetDevKitInfo, DkRequest::TIMED_OUT);
    EXPECT_EQ(requestErrorOf([&] { kit.getRegisterController(); }), RequestError::TIMEOUT);

    // Tried again after the failure; then kept, without asking again.
    stack->answer(CommandId_GetDevKitInfo, kyr7350KitInfo());
    // A failed fetch is not kept, so this call asks again. A successful answer is kept from then
    // on.
    RegisterController* controller = kit.getRegisterController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(kit.getRegisterController(), controller);
    auto sent = stack->sent();
    // Two information requests in all, one failed and one answered. The third getter call asked
    // nothing.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].id, CommandId_GetDevKitInfo);
    EXPECT_TRUE(sent[1].payload.empty());

    // Its lookups use the family the kit information names.
    EXPECT_EQ(controller->getRegisterDefinition(0, std::string("INT_ENABLE")),
              Kyr::IcDefinition::getIcRegisterDefinition(Kyr::IcFamily::KYR_KYR7350, uint8_t{0x08}));
}

}  // namespace
