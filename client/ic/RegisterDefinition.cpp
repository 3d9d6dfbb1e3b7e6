/*
 * Constructors of register and field definitions, which store their arguments as given. Field
 * definitions may carry a formatter that Field::toString prints before the hex value.
 */
#include "client/ic/RegisterDefinition.h"

#include <utility>

namespace Kyr {

// Delegates with an empty Formatter, so Field::toString shows such a field in hex only.
RegisterDefinition::FieldDefinition::FieldDefinition(std::string name, uint8_t offset, uint8_t width,
                                                     AccessMode accessMode)
    : FieldDefinition(std::move(name), offset, width, accessMode, Formatter{})
{
}

RegisterDefinition::FieldDefinition::FieldDefinition(std::string name, uint8_t offset, uint8_t width,
                                                     AccessMode accessMode, Formatter formatter)
    : name(std::move(name)), offset(offset), width(width), accessMode(accessMode), formatter(std::move(formatter))
{
}

// Fields are copied in the given order, and getFields reports them in that order.
RegisterDefinition::RegisterDefinition(const std::string& name, uint8_t address,
                                       const std::vector<FieldDefinition>& fields)
    : name(name), address(address), fields(fields)
{
}

}  // namespace Kyr
