/*
 * Binds each command object to its parser subcommand and holds the one connection handler that
 * every command shares through static accessors. The constructor wires the parser's pre-parse
 * callback to resetOptionsAndFlags() and its final callback to execute(). execute() checks the kit
 * when the command requires one and then runs executeImpl(). The handler must be installed with
 * setDkConnectionHandler() before any command reaches getDevKit().
 */
#include "cli/shell/AbstractCliCommand.h"

#include <CLI/CLI.hpp>
#include <stdexcept>

#include "cli/shell/CommandErrors.h"
#include "cli/shell/DkConnectionHandler.h"
#include "client/devkit/DevKit.h"

std::shared_ptr<DkConnectionHandler> AbstractCliCommand::dkConnectionHandler;

namespace {

// The subcommand's path below the root app; the root's own name never counts.
std::string commandPath(const CLI::App* app)
{
    std::string path;
    for (; app != nullptr && app->get_parent() != nullptr; app = app->get_parent()) {
        // Walks up and prepends each name, stopping at the app without a parent: for root > "dk" >
        // "connect" the path is "dk connect".
        path = path.empty() ? app->get_name() : app->get_name() + " " + path;
    }
    return path;
}

}  // namespace

AbstractCliCommand::AbstractCliCommand(CLI::App& parent, const std::string& name,
                                       const std::string& description, std::ostream& out,
                                       bool requiresDk)
    : subcommand(parent.add_subcommand(name, description)), out(out), requiresDk(requiresDk)
{
    // The final callback fires only once the whole line has been parsed and
    // checked: a line refused for any of its words runs nothing, even when
    // the words before the fault form a complete command.
    subcommand->callback([this] { execute(); });
    // Runs each time the subcommand starts a new parse, so values bound by an earlier line are
    // cleared before this line stores its own.
    subcommand->preparse_callback([this](std::size_t) { resetOptionsAndFlags(); });
    subcommand->ignore_case(true);
    completeCommandName = commandPath(subcommand);
}

AbstractCliCommand::~AbstractCliCommand() = default;

void AbstractCliCommand::execute()
{
    if (requiresDk) {
        requireConnectedDevKit();
    }
    executeImpl(out);
    out << std::endl;
}

void AbstractCliCommand::requireConnectedDevKit() const
{
    auto kit = getDevKit();
    // A null kit (no connection ever built) and a kit that lost its link give the same error, with
    // no condition text.
    if (!kit || !kit->isConnected()) {
        throw varnel::dk::DkRequiredError(completeCommandName, "");
    }
}

CLI::Option_group& AbstractCliCommand::hiddenOptions()
{
    // The group is made on first use only, so a command without hidden options adds no empty group
    // to its subcommand.
    if (hidden == nullptr) {
        hidden = subcommand->add_option_group("");
    }
    return *hidden;
}

std::shared_ptr<DkConnectionHandler> AbstractCliCommand::getDkConnectionHandler()
{
    if (!dkConnectionHandler) {
        throw std::runtime_error("DevKit Connection Handler is not set");
    }
    return dkConnectionHandler;
}

std::shared_ptr<DkConnectionHandler> AbstractCliCommand::findDkConnectionHandler()
{
    return dkConnectionHandler;
}

void AbstractCliCommand::setDkConnectionHandler(std::shared_ptr<DkConnectionHandler> handler)
{
    dkConnectionHandler = std::move(handler);
}

std::shared_ptr<ConnectableDevKit> AbstractCliCommand::getDevKit()
{
    return getDkConnectionHandler()->getDevKit();
}

void AbstractCliCommand::addJsonOutputFlag(bool& flag, const std::string& description)
{
    subcommand->add_flag("--json", flag, description);
}

void AbstractCliCommand::addJsonOutputFlagPretty(bool& flag, const std::string& description)
{
    subcommand->add_flag("--json-pretty", flag, description);
}

CLI::Option* AbstractCliCommand::addSlotIdsOption(std::vector<uint8_t>& slots, const std::string& description)
{
    return subcommand->add_option("slotIDs,", slots, description)->type_name("UINT");
}
