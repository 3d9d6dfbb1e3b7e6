#include "cli/shell/BaseCmdsGroup.h"

#include <CLI/CLI.hpp>

BaseCmdsGroup::BaseCmdsGroup(CLI::App& parent, const std::string& name, const std::string& description,
                             std::ostream& out, bool requiresDk)
    : AbstractCliCommand(parent, name, description, out, requiresDk)
{
    subcommand->require_subcommand(0, 1);
}

void BaseCmdsGroup::execute()
{
    // The group's own word counts 1; any option or command adds to it (a
    // line with stray words never gets here). A command of the group has
    // already run through its own callback.
    const bool namedAlone = subcommand->count_all() == 1;
    if (namedAlone) {
        AbstractCliCommand::execute();
    }
}

void BaseCmdsGroup::executeImpl(std::ostream& out)
{
    out << getHelpString();
}

std::string BaseCmdsGroup::getHelpString() const
{
    std::string help = subcommand->help("", CLI::AppFormatMode::Normal);
    if (!help.empty() && help.back() == '\n') {
        help.pop_back();
    }
    return help;
}
