#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/devkit/DevKitInfo.h"
#include "client/ic/KyrTypes.h"
#include "client/ic/Register.h"
#include "client/ic/RegisterDefinition.h"
#include "client/link/DkStack.h"

// The registers of the IC in one slot of a kit: reads and writes, the values
// the kit persists and writes back after a restart, the kit's register
// polling list and the reset of IC errors. Every call that talks to the kit
// is one device command and throws RequestError when it fails.
//
// Registers read are decoded with the register map of the family the kit
// names in its answer; lookups by name use the slot families of the kit
// information given at construction, which is never refreshed.
//
// Holds no mutable state: copies work on the same stack and kit information,
// and it may be used from one thread at a time.
class RegisterController {
public:
    // Sends nothing; `devKitInfo` may be empty (no lookup by name then works).
    RegisterController(DkStack& stack, const std::shared_ptr<const DevKitInfo>& devKitInfo);

    // The registers at `addresses` (sent as given, duplicates included; at
    // most 65535 of them), keyed by address. Whatever the kit answers is kept,
    // also addresses not asked for; a register the family map lacks comes
    // without definition.
    std::map<uint8_t, Kyr::Register> readRegisters(uint8_t slot, const std::vector<uint8_t>& addresses);
    // Every register the kit has for the slot.
    std::map<uint8_t, Kyr::Register> readAllRegisters(uint8_t slot);

    // Throws std::runtime_error "Register not found : 0xNN" when the answer
    // lacks the address.
    Kyr::Register readRegister(uint8_t slot, uint8_t address);
    // Reads the register at `reg`'s address into `reg`; false, leaving `reg`
    // as it was, when the answer lacks it.
    bool readRegister(uint8_t slot, Kyr::Register& reg);
    // Throws std::runtime_error "Register not found : <name>", sending
    // nothing, when the slot's register map has no such name.
    Kyr::Register readRegister(uint8_t slot, const std::string& name);

    void writeRegister(uint8_t slot, uint8_t address, uint16_t value);
    void writeRegister(uint8_t slot, const Kyr::Register& reg);

    // `path` is "REGISTER.FIELD": the register name up to the first '.', the
    // field name after it. Throws std::invalid_argument "Invalid field path: "
    // without a '.', before sending anything; std::invalid_argument when the
    // register read has no such field.
    uint16_t readField(uint8_t slot, const std::string& path);
    // Read-modify-write of one field. Throws std::out_of_range, writing
    // nothing, when `value` does not fit in the field.
    void writeField(uint8_t slot, const std::string& path, uint16_t value);

    void writeDefaultRegister(uint8_t slot, uint8_t address, Kyr::DefaultRegisterValue persisted);
    std::map<uint8_t, Kyr::DefaultRegisterValue> readDefaultRegisters(uint8_t slot);

    // The registers the kit polls for the slot (at most 65535 addresses).
    void registerSetPolling(uint8_t slot, const std::vector<uint8_t>& addresses);

    // True when the kit says so.
    bool resetIcError(uint8_t slot);

    // Null without kit information, for a slot the information lacks, or a
    // register the slot family's map lacks.
    const Kyr::RegisterDefinition* getRegisterDefinition(uint8_t slot, uint8_t address) const;
    const Kyr::RegisterDefinition* getRegisterDefinition(uint8_t slot, const std::string& name) const;

private:
    const Kyr::IcInfo* slotIcInfo(uint8_t slot) const;

    DkStack& stack;
    std::shared_ptr<const DevKitInfo> devKitInfo;
};
