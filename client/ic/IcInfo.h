#pragma once

// Fixed constants of each IC family; every kit slot keeps a copy of its own.

#include <cstddef>
#include <cstdint>

#include "client/ic/IcFamily.h"

namespace Kyr {

struct IcInfo {
    IcFamily family;
    int32_t vMinMilliVolt;  // lower end of the output range
    int32_t vMaxMilliVolt;  // upper end of the output range
    size_t ramSize;         // waveform RAM, in 16-bit words
    int16_t ramCodeMax;     // RAM code of positive full scale
    int16_t ramCodeMin;     // RAM code of negative full scale (0 for unipolar ICs)
    uint16_t ramCodeMask;   // bits of a RAM word that carry the code

    static const IcInfo KYR3160_IC_INFO;
    static const IcInfo KYR0482_IC_INFO;
    static const IcInfo KYR7350_IC_INFO;
};

// constexpr so that they are constant-initialised: other static tables may
// copy them before main without any initialisation-order concern.
inline constexpr IcInfo IcInfo::KYR3160_IC_INFO{IcFamily::KYR_KYR3160, 0, 119994, 1024, 3689, 0, 0x0FFF};
inline constexpr IcInfo IcInfo::KYR0482_IC_INFO{IcFamily::KYR_KYR0482, 0, 60015, 1024, 3593, 0, 0x0FFF};
inline constexpr IcInfo IcInfo::KYR7350_IC_INFO{IcFamily::KYR_KYR7350, -95024, 95024, 1024, 1743, -1743, 0x0FFF};

}  // namespace Kyr
