/*
 * Builds the user-facing texts of the shell's command exceptions and passes them to
 * std::runtime_error. The external-failure kinds also keep an exit code, which getCode() returns.
 */
#include "cli/shell/CommandErrors.h"

#include <sstream>

#include "client/devkit/DevKitInfo.h"

namespace varnel::dk {

namespace {

std::string dkRequiredMessage(std::string_view command, std::string_view condition)
{
    std::string message = "ERROR: The command [";
    message.append(command).append("] ");
    // Example: command "dk connect" with condition "x" gives "ERROR: The command [dk connect] (x)
    // requires a connected DevKit, but none were found."; an empty condition drops the
    // parenthesis.
    if (!condition.empty()) {
        message.append("(").append(condition).append(") ");
    }
    message.append("requires a connected DevKit, but none were found.\n");
    return message;
}

std::string modeChangeFailedMessage(ApplicationMode wanted, ApplicationMode actual)
{
    std::ostringstream message;
    message << "The mode failed to change to [" << wanted << "] and is still [" << actual << "]";
    return message.str();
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

CommandFailedInScript::CommandFailedInScript(int code)
    : ExternalCommandFailed("Command failed during script and fail-fast was active", code)
{
}

// Example: command "ls" with code 2 gives "The shell command [ls] failed with exit code [2]".
ShellCommandFailed::ShellCommandFailed(const std::string& command, int code)
    : ExternalCommandFailed("The shell command [" + command + "] failed with exit code [" + std::to_string(code) + "]",
                            code)
{
}

ModeChangeFailed::ModeChangeFailed(ApplicationMode wanted, ApplicationMode actual)
    : std::runtime_error(modeChangeFailedMessage(wanted, actual))
{
}

}  // namespace varnel::dk
