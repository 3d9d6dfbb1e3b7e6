#include <spdlog/spdlog.h>

#include <exception>

#include "cli/shell/Kitsh.h"

int main(int argc, char** argv)
{
    spdlog::set_level(spdlog::level::warn);
    try {
        Kitsh kitsh;
        return kitsh.run(argc, argv);
    } catch (const std::exception& e) {
        spdlog::critical("Uncaught exception {}", e.what());
    } catch (...) {
        spdlog::critical("Uncaught exception");
    }
    return -1;
}
