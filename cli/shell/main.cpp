#include <spdlog/spdlog.h>

#include <exception>
#include <iostream>

#include "cli/shell/Kitsh.h"
#include "cli/shell/WholeLineOutput.h"

int main(int argc, char** argv)
{
    spdlog::set_level(spdlog::level::warn);
    keepStandardOutputInWholeLines();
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
    return -1;
}
