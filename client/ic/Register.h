#pragma once

// A 16-bit register value of one IC together with its definition, and views
// that read, write and print one bit field of it.

#include <cstdint>
#include <string>
#include <vector>

#include "client/ic/RegisterDefinition.h"

namespace Kyr {

class Register {
public:
    using FieldDefinition = RegisterDefinition::FieldDefinition;

    // A view of one field of one register object: reads and writes go to that
    // object, so it must outlive the view. Copies of the register are separate.
    class Field {
    public:
        Field(Register& reg, const FieldDefinition& definition);

        uint16_t getValue() const;
        // False, leaving the register unchanged, when the value does not fit
        // in the field.
        bool setValue(uint16_t value);
        const FieldDefinition& getDefinition() const { return *definition_; }
        std::string getName() const { return definition_->name; }
        // "NAME [msb:lsb] : 0xVALUE", or "NAME [bit] : 0xVALUE" for one bit.
        std::string toString() const;

    private:
        Register* register_;
        const FieldDefinition* definition_;
    };

    // No definition, address 0, value 0.
    Register() = default;
    // The definition must outlive the register (the register maps do).
    Register(const RegisterDefinition& definition, uint16_t value);
    Register(const RegisterDefinition&& definition, uint16_t value) = delete;
    // A register the family map does not know: it has no fields.
    Register(uint8_t address, uint16_t value);

    uint8_t getAddress() const { return address_; }
    uint16_t getValue() const { return value_; }
    void setValue(uint16_t value) { value_ = value; }
    const RegisterDefinition* getDefinition() const { return definition_; }

    // One view per field, in definition order; empty without a definition.
    std::vector<Field> getFields();
    // Throws std::invalid_argument without a definition or when no field has
    // exactly this name.
    Field getField(const std::string& name);
    // False, leaving the register unchanged, when the field is unknown or the
    // value does not fit.
    bool setFieldValue(const std::string& name, uint16_t value);

private:
    const RegisterDefinition* definition_ = nullptr;
    uint8_t address_ = 0;
    uint16_t value_ = 0;
};

}  // namespace Kyr
