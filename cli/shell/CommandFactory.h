#pragma once

#include <memory>
#include <ostream>
#include <set>
#include <utility>

#include "cli/shell/AbstractCliCommand.h"

// Builds the whole command tree of one command loop and owns its top-level
// command objects for the loop's life. The only place that knows which
// top-level commands and groups exist and in which order the help lists them.
class CommandFactory {
public:
    CommandFactory() = default;
    virtual ~CommandFactory();

    CommandFactory(const CommandFactory&) = delete;
    CommandFactory& operator=(const CommandFactory&) = delete;

    // Registers every top-level entry under `app`, in help order; every
    // command writes to `out`.
    virtual void init(CLI::App& app, std::ostream& out);

protected:
    // Builds one top-level entry from `args` and keeps it.
    template <typename Command, typename... Args>
    Command& add(Args&&... args)
    {
        auto command = std::make_unique<Command>(std::forward<Args>(args)...);
        Command& registered = *command;
        commands.insert(std::move(command));
        return registered;
    }

private:
    std::set<std::unique_ptr<AbstractCliCommand>> commands;
};
