#pragma once

#include <stdexcept>
#include <string_view>

#include "client/link/Version.h"

namespace varnel::dk {

// The image was built for another board than the connected kit's.
class FwUpgradeMismatch : public std::runtime_error {
public:
    FwUpgradeMismatch(std::string_view fileBoard, std::string_view devKitBoard, std::string_view hint);
};

// The flashing tool did not write the image.
class FwUpgradeFailed : public std::runtime_error {
public:
    // Where the failure leaves the kit. Only a kit that may wait in its
    // bootloader needs its reset button, and only then does the text say so.
    enum class KitState { StillRunning, MayWaitInBootloader };

    FwUpgradeFailed(varnel::version::Version target, varnel::version::Version current,
                    std::string_view failureMessage, KitState kit);
};

}  // namespace varnel::dk
