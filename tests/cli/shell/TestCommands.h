#pragma once

// Small commands and groups that exercise the command framework and the
// command loop without a kit.

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "cli/shell/AbstractCliCommand.h"
#include "cli/shell/BaseCmdsGroup.h"
#include "cli/shell/CommandErrors.h"
#include "cli/shell/CommandFactory.h"

namespace test {

// Prints "<complete name> ran n=N", plus "json" and "pretty" for the JSON flags.
class PrintCmd : public AbstractCliCommand {
public:
    PrintCmd(CLI::App& parent, const std::string& name, std::ostream& out, bool requiresDk = false)
        : AbstractCliCommand(parent, name, "Print that " + name + " ran", out, requiresDk)
    {
        subcommand->add_option("-n,--number", number, "A number");
        hiddenOptions().add_option("--secret", secret, "A number kept out of the help");
        addJsonOutputFlag(json);
        addJsonOutputFlagPretty(jsonPretty);
    }

    using AbstractCliCommand::subcommand;

protected:
    void executeImpl(std::ostream& out) override
    {
        out << getCompleteCommandName() << " ran n=" << number << (json ? " json" : "")
            << (jsonPretty ? " pretty" : "");
    }
    void resetOptionsAndFlags() override
    {
        number = 0;
        secret = 0;
        json = false;
        jsonPretty = false;
    }

private:
    int number = 0;
    int secret = 0;
    bool json = false;
    bool jsonPretty = false;
};

// Writes a partial output, then throws what `thrower` throws for the given code.
class ThrowCmd : public AbstractCliCommand {
public:
    ThrowCmd(CLI::App& parent, const std::string& name, std::ostream& out, std::function<void(int)> thrower)
        : AbstractCliCommand(parent, name, "Fail on purpose", out, false), thrower(std::move(thrower))
    {
        subcommand->add_option("code", code, "Exit code");
    }

protected:
    void executeImpl(std::ostream& out) override
    {
        out << "partial output ";
        thrower(code);
    }
    void resetOptionsAndFlags() override { code = 0; }

private:
    std::function<void(int)> thrower;
    int code = 0;
};

// A group with one command that needs no kit and one that does.
class TestGroup : public BaseCmdsGroup {
public:
    TestGroup(CLI::App& parent, const std::string& name, std::ostream& out, bool requiresDk)
        : BaseCmdsGroup(parent, name, "Test group " + name, out, requiresDk),
          plain(*subcommand, "plain", out, false),
          needsKit(*subcommand, "needs-kit", out, true)
    {
    }

    using AbstractCliCommand::subcommand;

    PrintCmd plain;
    PrintCmd needsKit;
};

// The tree the loop tests run on:
//   print [-n N] [--json] [--json-pretty]
//   kitcmd                                  needs a kit
//   fail                                    std::runtime_error "boom"
//   weird                                   throws an int
//   external CODE                           ExternalCommandFailed with CODE
//   grp {plain, needs-kit}                  group without kit requirement
//   kitgrp {plain, needs-kit}               group that needs a kit
class TestCommandFactory : public CommandFactory {
public:
    void init(CLI::App& app, std::ostream& out) override
    {
        add<PrintCmd>(app, "print", out);
        add<PrintCmd>(app, "kitcmd", out, true);
        add<ThrowCmd>(app, "fail", out, [](int) { throw std::runtime_error("boom"); });
        add<ThrowCmd>(app, "weird", out, [](int) { throw 42; });
        add<ThrowCmd>(app, "external", out,
                      [](int code) { throw varnel::dk::ExternalCommandFailed("external failed", code); });
        add<TestGroup>(app, "grp", out, false);
        add<TestGroup>(app, "kitgrp", out, true);
    }
};

}  // namespace test
