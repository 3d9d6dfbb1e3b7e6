#pragma once

#include <ostream>
#include <string>

#include "cli/shell/AbstractCliCommand.h"

// `script FILE [--ignore-failure]`: runs a file of commands in a loop of its
// own, nested in the running one, framed by the script blocks. Fail-fast
// unless --ignore-failure; a failed fail-fast run fails this line with the
// code of the script's failing line.
class ScriptCmd : public AbstractCliCommand {
public:
    // Scripts may run scripts, but a script that runs itself would recurse
    // until the stack overflows: nesting stops at this depth.
    static constexpr int MAX_NESTING_DEPTH = 32;

    ScriptCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override { ignoreFailure = false; }

private:
    std::string scriptPath;
    bool ignoreFailure = false;
};
