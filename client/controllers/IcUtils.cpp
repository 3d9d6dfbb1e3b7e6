#include "client/controllers/IcUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

IcUtils::IcUtils(const Kyr::IcInfo& icInfo) : icInfo(icInfo) {}

IcUtils::IcUtils(const DevKitInfo::SlotInfo& slot) : icInfo(slot.getIcInfo()) {}

int32_t IcUtils::fullScaleMilliVolt() const
{
    // Widened first: the magnitude of the most negative int32 does not fit.
    const int64_t top = std::llabs(static_cast<int64_t>(icInfo.vMaxMilliVolt));
    const int64_t bottom = std::llabs(static_cast<int64_t>(icInfo.vMinMilliVolt));
    return static_cast<int32_t>(std::min<int64_t>(std::max(top, bottom), INT32_MAX));
}

double IcUtils::convertToIcData(double x) const
{
    return fullScaleMilliVolt() * x / 1000.0;
}

double IcUtils::convertFromIcData(double x) const
{
    return x * 1000.0 / fullScaleMilliVolt();
}

uint16_t IcUtils::convertToRamData(double x) const
{
    const double codeMax = icInfo.ramCodeMax;
    const double codeMin = icInfo.ramCodeMin;
    double code = 0.0;
    if (x > 0.0) {
        code = std::round(x * codeMax);
        code = code < codeMax ? code : codeMax;  // +inf saturates too
    } else if (x <= 0.0) {
        code = std::round(x * std::abs(codeMin));
        // Also catches -inf × 0 (NaN) of a unipolar family.
        code = code > codeMin ? code : codeMin;
    }
    // A NaN sample fails both tests and keeps code 0.
    return static_cast<uint16_t>(static_cast<uint16_t>(static_cast<int16_t>(code)) & icInfo.ramCodeMask);
}
