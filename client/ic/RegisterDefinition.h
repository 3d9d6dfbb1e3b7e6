#pragma once

// What a register of an IC family is: its name, address and named bit fields.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/link/EnumNames.h"

namespace Kyr {

struct RegisterDefinition {
    // Stored with every field for display; writes are never refused by it.
    enum class AccessMode : uint8_t {
        READ_ONLY = 0,
        WRITE_ONLY = 1,
        READ_WRITE = 2,
    };

    struct FieldDefinition {
        using Formatter = std::function<std::string(const uint16_t&)>;

        FieldDefinition(std::string name, uint8_t offset, uint8_t width, AccessMode accessMode);
        FieldDefinition(std::string name, uint8_t offset, uint8_t width, AccessMode accessMode, Formatter formatter);

        // Bit number of the field's most significant bit.
        uint8_t msb() const { return static_cast<uint8_t>(offset + width - 1); }
        // The field's bits, right-aligned: the lowest `width` bits set.
        uint16_t mask() const { return width >= 16 ? uint16_t{0xFFFF} : static_cast<uint16_t>((1u << width) - 1); }

        std::string name;  // exactly as the IC names it; may contain a blank
        uint8_t offset;    // bit number of the least significant bit
        uint8_t width;     // 1 to 16
        AccessMode accessMode;
        Formatter formatter;  // optional; empty renders the value in hex
    };

    RegisterDefinition(const std::string& name, uint8_t address, const std::vector<FieldDefinition>& fields);

    std::string name;
    uint8_t address;
    std::vector<FieldDefinition> fields;  // most significant first; may be empty
};

// A family's registers keyed by address, iterated in ascending address order.
using RegisterMap = std::map<uint8_t, const RegisterDefinition>;

}  // namespace Kyr

namespace varnel::enums {

template <>
struct EnumTable<Kyr::RegisterDefinition::AccessMode> {
    using Mode = Kyr::RegisterDefinition::AccessMode;
    static constexpr std::array entries{
        EnumEntry<Mode>{Mode::READ_ONLY, "READ_ONLY"},
        EnumEntry<Mode>{Mode::WRITE_ONLY, "WRITE_ONLY"},
        EnumEntry<Mode>{Mode::READ_WRITE, "READ_WRITE"},
    };
};

}  // namespace varnel::enums
