#include <spdlog/spdlog.h>

#include <exception>
#include <iostream>
#include <memory>

#include "cli/shell/AbstractCliCommand.h"
#include "cli/shell/DkConnectionHandler.h"
#include "cli/shell/KitshRepl.h"

namespace {

// Interactive loop over standard input until the application object takes over.
int runKitsh()
{
    AbstractCliCommand::setDkConnectionHandler(std::make_shared<DkConnectionHandler>());
    int result = 0;
    {
        KitshRepl repl("Kitsh - version 1.4.0+0.c695acf", std::cin, false, false, std::cout, true, ">");
        result = repl.run();
    }
    AbstractCliCommand::setDkConnectionHandler(nullptr);
    return result;
}

}  // namespace

int main()
{
    spdlog::set_level(spdlog::level::warn);
    try {
        return runKitsh();
    } catch (const std::exception& e) {
        spdlog::critical("Uncaught exception {}", e.what());
    } catch (...) {
        spdlog::critical("Uncaught exception");
    }
    return -1;
}
