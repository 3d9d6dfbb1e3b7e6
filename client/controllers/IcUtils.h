#pragma once

#include <cstdint>

#include "client/devkit/DevKitInfo.h"
#include "client/ic/IcInfo.h"

// Converts samples into the RAM codes of one IC family, and values between
// fractions of the IC's full scale and millivolts.
class IcUtils {
public:
    explicit IcUtils(const Kyr::IcInfo& icInfo);
    explicit IcUtils(const DevKitInfo::SlotInfo& slot);

    // Full scale × x / 1000: x in thousandths of full scale, result in millivolts.
    double convertToIcData(double x) const;
    // x × 1000 / full scale: the inverse.
    double convertFromIcData(double x) const;
    // The RAM code of a sample given as a fraction of full scale: rounded
    // (halves away from zero) and saturated at the family's codes of full
    // scale, as a two's-complement word masked to the code bits. A sample
    // that is not a number counts as 0.
    uint16_t convertToRamData(double x) const;

private:
    // The larger of |vMax| and |vMin|, in millivolts.
    int32_t fullScaleMilliVolt() const;

    Kyr::IcInfo icInfo;
};
