/*
 * Runs a KitshRepl over a string of input with TestCommandFactory and returns its result, its
 * whole output and its stats. WithHandler installs a connection handler for the duration of one
 * scope.
 */
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "cli/shell/AbstractCliCommand.h"
#include "cli/shell/DkConnectionHandler.h"
#include "cli/shell/KitshRepl.h"
#include "tests/cli/shell/TestCommands.h"
#include "tests/support/TestHelpers.h"

namespace test {

inline const std::string TITLE = "Test shell";

struct ReplRun {
    int result;
    std::string output;
    KitshRepl::Stats stats;
};

struct ReplOptions {
    bool echo = false;
    bool failFast = false;
    bool printResult = true;
};

// Runs one loop over `input` on the test command tree.
inline ReplRun runRepl(const std::string& input, ReplOptions options = {})
{
    std::istringstream in(input);
    std::ostringstream out;
    // The options go straight through; the input and output streams exist only for this call.
    KitshRepl repl(TITLE, in, options.echo, options.failFast, out, options.printResult, ">",
                   std::make_unique<TestCommandFactory>());
    const int result = repl.run();
    // Stats are read after run() returns, so they cover all of the input.
    return {result, out.str(), repl.getStats()};
}

// Installs an empty connection handler (no kit) for the test's duration.
class WithHandler {
public:
    WithHandler() { AbstractCliCommand::setDkConnectionHandler(std::make_shared<DkConnectionHandler>(listener)); }
    // Clearing the handler on scope exit means a later test does not see this one's handler.
    ~WithHandler() { AbstractCliCommand::setDkConnectionHandler(nullptr); }

private:
    IgnoredNotifications listener;
};

}  // namespace test
