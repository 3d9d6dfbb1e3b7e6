#include "cli/shell/CommandFactory.h"

CommandFactory::~CommandFactory() = default;

void CommandFactory::init([[maybe_unused]] CLI::App& app, [[maybe_unused]] std::ostream& out)
{
    // One add<...>(app, out) per entry, in this order (the order of the help):
    // log-level, script, shell, dk, mode, config, file, fw, button, htol,
    // register, piezo, ram, wfs7350, wfs0482, slider, gpio, fifo.
}
