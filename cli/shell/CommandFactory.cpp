/*
 * Registers every top-level command and group of the shell with the parser app and keeps the
 * objects alive in the factory. Each add() constructs the command, and the command's own
 * constructor adds its subcommand under app. The order of the calls is therefore the order the
 * parser keeps and its help shows.
 */
#include "cli/shell/CommandFactory.h"

#include "cli/commands/features/ButtonCmdsGroup.h"
#include "cli/commands/features/FifoCmdsGroup.h"
#include "cli/commands/features/GpioCmdsGroup.h"
#include "cli/commands/features/HtolCmdsGroup.h"
#include "cli/commands/features/Kyr0482WfsCmdsGroup.h"
#include "cli/commands/features/Kyr7350WfsCmdsGroup.h"
#include "cli/commands/features/PiezoCmdsGroup.h"
#include "cli/commands/features/RamCmdsGroup.h"
#include "cli/commands/features/RegisterCmdsGroup.h"
#include "cli/commands/features/SliderCmdsGroup.h"
#include "cli/commands/kit/ConfigCmdsGroup.h"
#include "cli/commands/kit/DkCmdsGroup.h"
#include "cli/commands/kit/FileCmdsGroup.h"
#include "cli/commands/kit/FwCmdsGroup.h"
#include "cli/commands/kit/ModeCmdsGroup.h"
#include "cli/shell/LogLevelCmd.h"
#include "cli/shell/ScriptCmd.h"
#include "cli/shell/ShellCmd.h"

// Destroys the owned commands, but their subcommands stay in the parser app, so the app must not
// be parsed after the factory is gone.
CommandFactory::~CommandFactory() = default;

void CommandFactory::init(CLI::App& app, std::ostream& out)
{
    // One add<...>(app, out) per entry, in this order (the order of the help):
    // log-level, script, shell, dk, mode, config, file, fw, button, htol,
    // register, piezo, ram, wfs7350, wfs0482, slider, gpio, fifo.
    add<LogLevelCmd>(app, out);
    add<ScriptCmd>(app, out);
    add<ShellCmd>(app, out);
    // The kept set is ordered by object address, not by these calls; only the parser remembers the
    // registration order.
    add<DkCmdsGroup>(app, out);
    add<ModeCmdsGroup>(app, out);
    add<ConfigCmdsGroup>(app, out);
    add<FileCmdsGroup>(app, out);
    add<FwCmdsGroup>(app, out);
    add<ButtonCmdsGroup>(app, out);
    add<HtolCmdsGroup>(app, out);
    add<RegisterCmdsGroup>(app, out);
    add<PiezoCmdsGroup>(app, out);
    add<RamCmdsGroup>(app, out);
    add<Kyr7350WfsCmdsGroup>(app, out);
    add<Kyr0482WfsCmdsGroup>(app, out);
    add<SliderCmdsGroup>(app, out);
    add<GpioCmdsGroup>(app, out);
    add<FifoCmdsGroup>(app, out);
}
