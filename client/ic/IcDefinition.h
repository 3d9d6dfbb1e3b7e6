#pragma once

// Lookups in the register maps of the IC families. The maps are built before
// main and never change, so every thread may call these without a lock.
// A failed lookup gives a null pointer; nothing here throws.

#include <cstdint>
#include <string>

#include "client/ic/IcFamily.h"
#include "client/ic/RegisterDefinition.h"

namespace Kyr::IcDefinition {

// The family's whole map, or null for a family outside KYR3160..KYR7350.
const RegisterMap* getIcRegistersDefinition(IcFamily family);

// The register at `address`, or null.
const RegisterDefinition* getIcRegisterDefinition(IcFamily family, uint8_t address);

// The lowest-addressed register named exactly `name` (case-sensitive), or null.
const RegisterDefinition* getIcRegisterDefinition(IcFamily family, const std::string& name);

// "KYR3160", "KYR0482", "KYR7350", or "UNKNOWN" for any other value.
std::string toString(IcFamily family);

}  // namespace Kyr::IcDefinition
