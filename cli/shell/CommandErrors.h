#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

enum ApplicationMode : int;

namespace varnel::dk {

// A command that needs a connected kit was run without one. The message is
// the complete text shown to the user.
class DkRequiredError : public std::runtime_error {
public:
    // `condition`, when not empty, names the case in which the kit is needed.
    DkRequiredError(std::string_view command, std::string_view condition);
};

// A command failed with an exit code of its own (an external program, a
// nested script); the command loop reports that code for the line.
class ExternalCommandFailed : public std::runtime_error {
public:
    ExternalCommandFailed(const std::string& message, int code);

    int getCode() const noexcept { return code; }

private:
    int code;
};

// A line of a fail-fast script failed; carries that line's code.
class CommandFailedInScript : public ExternalCommandFailed {
public:
    explicit CommandFailedInScript(int code);
};

// A shell command ended with a non-zero status; carries that status.
class ShellCommandFailed : public ExternalCommandFailed {
public:
    ShellCommandFailed(const std::string& command, int code);
};

// The kit came back from a mode change in another mode than the one asked for.
class ModeChangeFailed : public std::runtime_error {
public:
    ModeChangeFailed(ApplicationMode wanted, ApplicationMode actual);
};

}  // namespace varnel::dk
