/*
 * Maps each IC family to its register table and looks registers up in it by address or by name. An
 * unknown family or register gives null. The static flag below makes every table exist before
 * main.
 */
#include "client/ic/IcDefinition.h"

#include "client/ic/RegisterMapTable.h"

namespace Kyr::IcDefinition {

namespace {

// Builds the maps during static initialisation, so that no lookup ever pays
// for (or races on) the first construction.
[[maybe_unused]] const bool mapsBuilt = [] {
    // Each call constructs that table's function-local static, so later calls only return it.
    detail::kyr3160Registers();
    detail::kyr0482Registers();
    detail::kyr7350Registers();
    return true;
}();

}  // namespace

const RegisterMap* getIcRegistersDefinition(IcFamily family)
{
    switch (family) {
    case IcFamily::KYR_KYR3160:
        return &detail::kyr3160Registers();
    case IcFamily::KYR_KYR0482:
        return &detail::kyr0482Registers();
    case IcFamily::KYR_KYR7350:
        return &detail::kyr7350Registers();
    default:
        return nullptr;
    }
}

const RegisterDefinition* getIcRegisterDefinition(IcFamily family, uint8_t address)
{
    const RegisterMap* map = getIcRegistersDefinition(family);
    if (map == nullptr) {
        return nullptr;
    }
    // map::find keeps this lookup logarithmic. An address with no entry gives null.
    const auto it = map->find(address);
    return it == map->end() ? nullptr : &it->second;
}

const RegisterDefinition* getIcRegisterDefinition(IcFamily family, const std::string& name)
{
    const RegisterMap* map = getIcRegistersDefinition(family);
    if (map == nullptr) {
        return nullptr;
    }
    // This scan is linear in the number of registers, unlike the address lookup.
    for (const auto& [address, definition] : *map) {
        if (definition.name == name) {
            return &definition;
        }
    }
    return nullptr;
}

std::string toString(IcFamily family)
{
    switch (family) {
    case IcFamily::KYR_KYR3160:
        return "KYR3160";
    case IcFamily::KYR_KYR0482:
        return "KYR0482";
    case IcFamily::KYR_KYR7350:
        return "KYR7350";
    default:
        return "UNKNOWN";
    }
}

}  // namespace Kyr::IcDefinition
