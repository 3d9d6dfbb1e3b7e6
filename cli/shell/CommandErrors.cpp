#include "cli/shell/CommandErrors.h"

namespace varnel::dk {

namespace {

std::string dkRequiredMessage(std::string_view command, std::string_view condition)
{
    std::string message = "ERROR: The command [";
    message.append(command).append("] ");
    if (!condition.empty()) {
        message.append("(").append(condition).append(") ");
    }
    message.append("requires a connected DevKit, but none were found.\n");
    return message;
}

}  // namespace

DkRequiredError::DkRequiredError(std::string_view command, std::string_view condition)
    : std::runtime_error(dkRequiredMessage(command, condition))
{
}

ExternalCommandFailed::ExternalCommandFailed(const std::string& message, int code)
    : std::runtime_error(message), code(code)
{
}

}  // namespace varnel::dk
