#include "cli/commands/features/HtolCmdsGroup.h"

#include "cli/commands/features/HtolCmds.h"

// The base constructor runs first and creates `subcommand`. The members are then built in
// declaration order under it, which is also their order in help.
HtolCmdsGroup::HtolCmdsGroup(CLI::App& parent, std::ostream& out)
    : BaseCmdsGroup(parent, "htol", "HTOL Instructions", out, true),
      initDriver(std::make_unique<HtolInitDriver>(*subcommand, out)),
      getResult(std::make_unique<HtolGetResult>(*subcommand, out)),
      temperature(std::make_unique<HtolTemperature>(*subcommand, out)),
      setState(std::make_unique<HtolSetState>(*subcommand, out)),
      icReset(std::make_unique<HtolIcReset>(*subcommand, out))
{
}

// Defined here, where the command types are complete, because unique_ptr needs them to delete its
// objects.
HtolCmdsGroup::~HtolCmdsGroup() = default;
