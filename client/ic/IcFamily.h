#pragma once

// The families of haptic-driver ICs a kit can carry.

#include <array>
#include <cstdint>

#include "client/link/EnumNames.h"

namespace Kyr {

// One byte on the wire: register-read responses start with it. The
// enumerator names are also how a family is printed in slot descriptions.
enum class IcFamily : uint8_t {
    KYR_KYR3160 = 1,
    KYR_KYR0482 = 2,
    KYR_KYR7350 = 3,
    UNKNOWN = 4,
};

}  // namespace Kyr

namespace varnel::enums {

template <>
struct EnumTable<Kyr::IcFamily> {
    static constexpr std::array entries{
        EnumEntry<Kyr::IcFamily>{Kyr::IcFamily::KYR_KYR3160, "KYR_KYR3160"},
        EnumEntry<Kyr::IcFamily>{Kyr::IcFamily::KYR_KYR0482, "KYR_KYR0482"},
        EnumEntry<Kyr::IcFamily>{Kyr::IcFamily::KYR_KYR7350, "KYR_KYR7350"},
        EnumEntry<Kyr::IcFamily>{Kyr::IcFamily::UNKNOWN, "UNKNOWN"},
    };
};

}  // namespace varnel::enums
