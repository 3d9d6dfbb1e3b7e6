#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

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

}  // namespace varnel::dk
