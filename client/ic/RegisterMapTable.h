#pragma once

// Internal to the IC model: the compact row form in which the register maps
// are written down, and the accessors of the three maps.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "client/ic/RegisterDefinition.h"

namespace Kyr::detail {

using AccessMode = RegisterDefinition::AccessMode;

inline constexpr AccessMode RO = AccessMode::READ_ONLY;
inline constexpr AccessMode WO = AccessMode::WRITE_ONLY;
inline constexpr AccessMode RW = AccessMode::READ_WRITE;

// A field as the IC's documentation writes it: [msb:lsb]. Without an access
// mode of its own it takes its register's.
struct FieldRow {
    std::string_view name;
    uint8_t msb;
    uint8_t lsb;
    std::optional<AccessMode> accessMode = std::nullopt;
};

// A register; one without fields is written as just {address, name}.
struct RegisterRow {
    uint8_t address;
    std::string_view name;
    std::optional<AccessMode> accessMode = std::nullopt;
    std::initializer_list<FieldRow> fields = {};
};

// Throws std::logic_error on a malformed row (a mistake in a table).
RegisterMap buildRegisterMap(std::initializer_list<RegisterRow> rows);

const RegisterMap& kyr3160Registers();
const RegisterMap& kyr0482Registers();
const RegisterMap& kyr7350Registers();

}  // namespace Kyr::detail
