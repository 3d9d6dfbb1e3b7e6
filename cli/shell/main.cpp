#include <spdlog/spdlog.h>

#include <exception>
#include <iostream>

#include "cli/shell/Kitsh.h"
#include "cli/shell/StandardStreams.h"
#include "cli/shell/WholeLineOutput.h"
#include "client/devkit/Process.h"

namespace {

// Runs before any static object of the program is built (101 is the first
// priority a program may use), so that whatever opens a file, socket or port,
// there or later, finds the standard streams' numbers taken.
__attribute__((constructor(101))) void openStandardStreamsFirst()
{
    openClosedStandardStreams();
}

int runKitsh(int argc, char** argv)
{
    try {
        Kitsh kitsh;
        return kitsh.run(argc, argv);
    } catch (const std::exception& e) {
        // What was written before the failure goes out before its report.
        pushOutPartialLine(std::cout);
        spdlog::critical("Uncaught exception {}", e.what());
    } catch (...) {
        pushOutPartialLine(std::cout);
        spdlog::critical("Uncaught exception");
    }
    return ESCAPED_ERROR_STATUS;
}

}  // namespace

int main(int argc, char** argv)
{
    varnel::process::noteSignalsIgnoredAtStart();
    spdlog::set_level(spdlog::level::warn);
    keepStandardOutputInWholeLines();
    return exitStatusAfterOutput(runKitsh(argc, argv));
}
