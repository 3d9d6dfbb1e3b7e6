/*
 * Implements Register, a 16-bit value tied to an optional RegisterDefinition, and its Field views.
 * A view shifts and masks the owning register's value by a field definition's offset and width.
 * Field keeps pointers to the register and the definition, so getValue and setValue act on that
 * object in place. getField and getFields build views from the definition. setFieldValue combines
 * lookup and write and turns lookup errors into false.
 */
#include "client/ic/Register.h"

#include <cctype>
#include <charconv>
#include <iterator>
#include <stdexcept>

namespace Kyr {

namespace {

std::string upperHex(uint16_t value)
{
    char digits[4];
    // Four chars hold any 16-bit value in hex ("FFFF"). to_chars writes no leading zeros, so 0x0A
    // gives "A".
    auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), value, 16);
    std::string text(digits, end);
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

Register::Field::Field(Register& reg, const FieldDefinition& definition) : register_(&reg), definition_(&definition) {}

uint16_t Register::Field::getValue() const
{
    // With value 0x3C00, offset 10 and width 4: 0x3C00 >> 10 is 0xF, and masking by 0xF gives 0xF.
    return static_cast<uint16_t>((register_->value_ >> definition_->offset) & definition_->mask());
}

bool Register::Field::setValue(uint16_t value)
{
    const uint32_t mask = definition_->mask();
    // Width 2 allows 0 to 3, so 4 is refused before anything changes.
    if (value > mask) {
        return false;
    }
    // The field's bits are cleared first so that old set bits cannot survive the OR.
    const uint32_t cleared = register_->value_ & ~(mask << definition_->offset);
    register_->value_ = static_cast<uint16_t>(cleared | (uint32_t{value} << definition_->offset));
    return true;
}

std::string Register::Field::toString() const
{
    const FieldDefinition& def = *definition_;
    std::string text = def.name + " [";
    // A one-bit field prints just its bit, as "OVV [7] : 0x1", while "STATE [9:8]" shows both
    // ends.
    if (def.width > 1) {
        text += std::to_string(def.msb()) + ":";
    }
    text += std::to_string(def.offset) + "] : ";

    const uint16_t value = getValue();
    if (def.formatter) {
        text += def.formatter(value) + " (0x" + upperHex(value) + ")";
    } else {
        text += "0x" + upperHex(value);
    }
    return text;
}

Register::Register(const RegisterDefinition& definition, uint16_t value)
    : definition_(&definition), address_(definition.address), value_(value)
{
}

Register::Register(uint8_t address, uint16_t value) : address_(address), value_(value) {}

std::vector<Register::Field> Register::getFields()
{
    std::vector<Field> fields;
    if (definition_ != nullptr) {
        fields.reserve(definition_->fields.size());
        for (const FieldDefinition& def : definition_->fields) {
            fields.emplace_back(*this, def);
        }
    }
    return fields;
}

Register::Field Register::getField(const std::string& name)
{
    if (definition_ == nullptr) {
        throw std::invalid_argument("Register definition is unknown");
    }
    for (const FieldDefinition& def : definition_->fields) {
        if (def.name == name) {
            return Field(*this, def);
        }
    }
    throw std::invalid_argument("Register not found : " + name);
}

bool Register::setFieldValue(const std::string& name, uint16_t value)
{
    try {
        return getField(name).setValue(value);
    } catch (const std::invalid_argument&) {
        return false;
    }
}

}  // namespace Kyr
