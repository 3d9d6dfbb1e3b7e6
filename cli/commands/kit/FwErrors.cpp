/*
 * Builds the message texts of the two firmware-upgrade exceptions in local helpers and hands each
 * finished string to std::runtime_error, so what() returns the whole text shown to the user. The
 * mismatch text names both board types and appends the caller's hint. The failure text names the
 * target and current versions and adds reset advice or a failure message only when they apply.
 */
#include "cli/commands/kit/FwErrors.h"

#include <sstream>
#include <string>

namespace varnel::dk {

namespace {

// The hint is appended right after the second line's newline, so it reads as a third line; an
// empty hint leaves the text ending on that newline.
std::string mismatchMessage(std::string_view fileBoard, std::string_view devKitBoard, std::string_view hint)
{
    std::string message = "The selected firmware file is compatible with boards of type [";
    message.append(fileBoard).append("]\nThe connected DevKit displays itself as a board of type [");
    message.append(devKitBoard).append("].\n").append(hint);
    return message;
}

std::string failedMessage(const varnel::version::Version& target, const varnel::version::Version& current,
                          std::string_view failureMessage, FwUpgradeFailed::KitState kit)
{
    std::ostringstream message;
    message << "The firmware version failed to upgrade to [" << target << "] and is still [" << current << "].";
    const bool resetAdvice = kit == FwUpgradeFailed::KitState::MayWaitInBootloader;
    if (resetAdvice) {
        message << " Reset the DevKit using the reset button.";
    }
    if (!failureMessage.empty()) {
        // The failure message follows the reset sentence directly; without
        // that sentence a blank parts it from the first one.
        message << (resetAdvice ? "" : " ") << "Failure message : " << failureMessage;
    }
    return message.str();
}

}  // namespace

FwUpgradeMismatch::FwUpgradeMismatch(std::string_view fileBoard, std::string_view devKitBoard, std::string_view hint)
    : std::runtime_error(mismatchMessage(fileBoard, devKitBoard, hint))
{
}

FwUpgradeFailed::FwUpgradeFailed(varnel::version::Version target, varnel::version::Version current,
                                 std::string_view failureMessage, KitState kit)
    : std::runtime_error(failedMessage(target, current, failureMessage, kit))
{
}

}  // namespace varnel::dk
