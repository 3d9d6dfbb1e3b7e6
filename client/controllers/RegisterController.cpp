/*
 * Reads and writes the registers of the IC in one kit slot. Each call builds one device command
 * from a DkEncoder lambda and, when an answer is expected, a DkDecoder lambda that fills a local
 * container before stack.executeCommand returns. Registers read are decoded with the map of the
 * family byte in the answer, while lookups by name go through slotIcInfo and the kit information
 * held since construction. Field access splits "REGISTER.FIELD" and reads the register by name; a
 * field write then changes that field and writes the whole register back.
 */
#include "client/controllers/RegisterController.h"

#include <limits>
#include <stdexcept>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "client/controllers/RequestHelpers.h"
#include "client/ic/IcDefinition.h"

namespace {

// First byte of a register-read request; the kit knows no other value.
constexpr uint8_t kReadRegisterRequestVersion = 1;

// A 16-bit count then the addresses. False when the count cannot hold the
// list, which fails the command before anything is sent.
bool addAddressList(DataBuffer& buffer, const std::vector<uint8_t>& addresses)
{
    // The size is checked before any byte is added, so a list of 70000 addresses returns false
    // instead of writing a count that wraps to 4464.
    if (addresses.size() > std::numeric_limits<uint16_t>::max()) {
        return false;
    }
    buffer.add(static_cast<uint16_t>(addresses.size()));
    for (uint8_t address : addresses) {
        buffer.add(address);
    }
    return true;
}

// Family byte, one unused byte, a count and the address/value pairs. Each
// register is decoded with the map of the family the kit names here.
bool readRegisterAnswer(DataReader& reader, std::map<uint8_t, Kyr::Register>& registers)
{
    uint8_t family = 0;
    uint8_t unused = 0;
    // Filled by dataReaderReadArraySize; the loop below then expects exactly that many 3-byte
    // address/value pairs.
    size_t count = 0;
    if (!dataReaderReadUint8(&reader, &family) || !dataReaderReadUint8(&reader, &unused) ||
        !dataReaderReadArraySize(&reader, &count)) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        uint8_t address = 0;
        uint16_t value = 0;
        if (!dataReaderReadUint8(&reader, &address) || !dataReaderReadUint16(&reader, &value)) {
            return false;
        }
        // The family is looked up again for every entry; when its map lacks the address, the
        // register is built from the address and value alone, with no field layout.
        const Kyr::RegisterDefinition* definition =
            Kyr::IcDefinition::getIcRegisterDefinition(static_cast<Kyr::IcFamily>(family), address);
        // A later entry for the same address wins.
        registers.insert_or_assign(address, definition ? Kyr::Register(*definition, value)
                                                       : Kyr::Register(address, value));
    }
    return true;
}

// The two halves of a field path as splitFieldPath produces them; readField and writeField use the
// register half for a lookup by name and the field half on the register read.
struct FieldPath {
    std::string registerName;
    std::string fieldName;
};

// "REGISTER.FIELD", split at the first '.'; the field name keeps later dots.
FieldPath splitFieldPath(const std::string& path)
{
    const auto dot = path.find('.');
    if (dot == std::string::npos) {
        throw std::invalid_argument("Invalid field path: " + path);
    }
    // For example, "CTRL.MODE.X" gives "CTRL" and "MODE.X", and "A." gives an empty field name.
    return {path.substr(0, dot), path.substr(dot + 1)};
}

}  // namespace

RegisterController::RegisterController(DkStack& stack, const std::shared_ptr<const DevKitInfo>& devKitInfo)
    : stack(stack), devKitInfo(devKitInfo)
{
}

std::map<uint8_t, Kyr::Register> RegisterController::readRegisters(uint8_t slot,
                                                                   const std::vector<uint8_t>& addresses)
{
    std::map<uint8_t, Kyr::Register> registers;
    // The encoder and decoder are locals passed by address, so the captured references to
    // `addresses` and `registers` are used only while executeCommand runs.
    DkEncoder encoder = [slot, &addresses](DataBuffer& buffer) {
        buffer.add(kReadRegisterRequestVersion);
        buffer.add(slot);
        return addAddressList(buffer, addresses);
    };
    DkDecoder decoder = [&registers](DataReader& reader) { return readRegisterAnswer(reader, registers); };
    stack.executeCommand(CommandId_ReadRegister, &encoder, &decoder, std::nullopt, false);
    return registers;
}

std::map<uint8_t, Kyr::Register> RegisterController::readAllRegisters(uint8_t slot)
{
    // An empty list asks the kit for every register of the slot.
    return readRegisters(slot, {});
}

Kyr::Register RegisterController::readRegister(uint8_t slot, uint8_t address)
{
    // A placeholder holding only the address; it is overwritten when the read finds the register
    // and discarded before the throw otherwise.
    Kyr::Register reg(address, 0);
    if (!readRegister(slot, reg)) {
        throw std::runtime_error(fmt::format("Register not found : 0x{:02X}", address));
    }
    return reg;
}

bool RegisterController::readRegister(uint8_t slot, Kyr::Register& reg)
{
    const uint8_t address = reg.getAddress();
    // The answer may also hold other addresses, but only the one asked for is looked up; an answer
    // without it returns false even when other registers came back.
    auto registers = readRegisters(slot, {address});
    auto found = registers.find(address);
    if (found == registers.end()) {
        return false;
    }
    // The whole Register is replaced, so `reg` takes the definition chosen by the family in the
    // answer, not the one it had before.
    reg = found->second;
    return true;
}

Kyr::Register RegisterController::readRegister(uint8_t slot, const std::string& name)
{
    // The name is resolved locally through the slot's family, so an unknown name throws before any
    // command is sent.
    const Kyr::RegisterDefinition* definition = getRegisterDefinition(slot, name);
    if (definition == nullptr) {
        throw std::runtime_error("Register not found : " + name);
    }
    return readRegister(slot, definition->address);
}

void RegisterController::writeRegister(uint8_t slot, uint8_t address, uint16_t value)
{
    DkEncoder encoder = [slot, address, value](DataBuffer& buffer) {
        buffer.add(slot);
        buffer.add(address);
        // Slot, address and a 16-bit value; unlike the read request, there is no version byte.
        buffer.add(value);
        return true;
    };
    // The kit answers one byte that carries nothing.
    DkDecoder decoder = [](DataReader& reader) { return dataReaderSkip(&reader, 1); };
    stack.executeCommand(CommandId_SetRegister, &encoder, &decoder, std::nullopt, false);
}

void RegisterController::writeRegister(uint8_t slot, const Kyr::Register& reg)
{
    // Only the address and the current value are sent; the register's definition never travels.
    writeRegister(slot, reg.getAddress(), reg.getValue());
}

uint16_t RegisterController::readField(uint8_t slot, const std::string& path)
{
    const FieldPath field = splitFieldPath(path);
    Kyr::Register reg = readRegister(slot, field.registerName);
    return reg.getField(field.fieldName).getValue();
}

void RegisterController::writeField(uint8_t slot, const std::string& path, uint16_t value)
{
    const FieldPath field = splitFieldPath(path);
    // Two commands: the register is read, then written back whole, so every other field is written
    // with the value this read returned.
    Kyr::Register reg = readRegister(slot, field.registerName);
    // setValue refuses a value that does not fit in the field, and the throw comes before
    // writeRegister, so nothing is written.
    if (!reg.getField(field.fieldName).setValue(value)) {
        throw std::out_of_range(fmt::format("Value 0x{:X} does not fit in the field {}", value, path));
    }
    writeRegister(slot, reg);
}

void RegisterController::writeDefaultRegister(uint8_t slot, uint8_t address, Kyr::DefaultRegisterValue persisted)
{
    DkEncoder encoder = [slot, address, persisted](DataBuffer& buffer) {
        buffer.add(slot);
        buffer.add(address);
        buffer.add(persisted.value);
        buffer.add(persisted.mask);
        return true;
    };
    // A null decoder here, as in sendFields, where the answer must be empty.
    stack.executeCommand(CommandId_SetRegisterDefault, &encoder, nullptr, std::nullopt, false);
}

std::map<uint8_t, Kyr::DefaultRegisterValue> RegisterController::readDefaultRegisters(uint8_t slot)
{
    spdlog::debug("Read default registers");
    std::map<uint8_t, Kyr::DefaultRegisterValue> persisted;
    // The payload is the slot byte alone.
    DkEncoder encoder = fieldsEncoder(slot);
    DkDecoder decoder = [&persisted](DataReader& reader) {
        size_t count = 0;
        if (!dataReaderReadArraySize(&reader, &count)) {
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            uint8_t address = 0;
            Kyr::DefaultRegisterValue entry{};
            if (!dataReaderReadUint8(&reader, &address) || !dataReaderReadUint16(&reader, &entry.value) ||
                !dataReaderReadUint16(&reader, &entry.mask)) {
                return false;
            }
            // As in readRegisterAnswer, a later entry for the same address replaces an earlier
            // one.
            persisted.insert_or_assign(address, entry);
        }
        return true;
    };
    stack.executeCommand(CommandId_GetRegisterDefault, &encoder, &decoder, std::nullopt, false);
    return persisted;
}

void RegisterController::registerSetPolling(uint8_t slot, const std::vector<uint8_t>& addresses)
{
    DkEncoder encoder = [slot, &addresses](DataBuffer& buffer) {
        buffer.add(slot);
        return addAddressList(buffer, addresses);
    };
    stack.executeCommand(CommandId_SetRegisterPolling, &encoder, nullptr, std::nullopt, false);
}

bool RegisterController::resetIcError(uint8_t slot)
{
    // The slot is the whole payload; the answer is one boolean byte.
    return requestValue<bool>(stack, CommandId_ResetIcError, slot);
}

const Kyr::IcInfo* RegisterController::slotIcInfo(uint8_t slot) const
{
    // Without kit information, or for slot 3 of a kit with two slots, this returns null instead of
    // indexing out of range.
    if (!devKitInfo || slot >= devKitInfo->getSlots().size()) {
        return nullptr;
    }
    // Points into data owned by devKitInfo, which this controller keeps alive for as long as it
    // exists.
    return &devKitInfo->getSlots()[slot].getIcInfo();
}

const Kyr::RegisterDefinition* RegisterController::getRegisterDefinition(uint8_t slot, uint8_t address) const
{
    const Kyr::IcInfo* icInfo = slotIcInfo(slot);
    return icInfo ? Kyr::IcDefinition::getIcRegisterDefinition(icInfo->family, address) : nullptr;
}

const Kyr::RegisterDefinition* RegisterController::getRegisterDefinition(uint8_t slot, const std::string& name) const
{
    const Kyr::IcInfo* icInfo = slotIcInfo(slot);
    return icInfo ? Kyr::IcDefinition::getIcRegisterDefinition(icInfo->family, name) : nullptr;
}
