/*
 * Turns the compact register rows into a RegisterMap keyed by address. Each field row becomes a
 * field definition with its lsb, its width and an access mode taken from the field or else from
 * its register. A malformed field or a repeated address throws std::logic_error, so a table
 * mistake never yields a map.
 */
#include "client/ic/RegisterMapTable.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace Kyr::detail {

namespace {

RegisterDefinition::FieldDefinition toFieldDefinition(const RegisterRow& reg, const FieldRow& field)
{
    const std::optional<AccessMode> mode = field.accessMode ? field.accessMode : reg.accessMode;
    // The msb limit keeps every field inside a 16-bit register.
    if (field.lsb > field.msb || field.msb > 15 || !mode) {
        throw std::logic_error("Malformed field " + std::string(field.name) + " of register " + std::string(reg.name));
    }
    // The width counts both ends: a field written [7:4] gives lsb 4 and width 4.
    return {std::string(field.name), field.lsb, static_cast<uint8_t>(field.msb - field.lsb + 1), *mode};
}

}  // namespace

RegisterMap buildRegisterMap(std::initializer_list<RegisterRow> rows)
{
    RegisterMap map;
    for (const RegisterRow& row : rows) {
        std::vector<RegisterDefinition::FieldDefinition> fields;
        fields.reserve(row.fields.size());
        for (const FieldRow& field : row.fields) {
            fields.push_back(toFieldDefinition(row, field));
        }
        if (!map.try_emplace(row.address, std::string(row.name), row.address, fields).second) {
            throw std::logic_error("Duplicate register address for " + std::string(row.name));
        }
    }
    return map;
}

}  // namespace Kyr::detail
