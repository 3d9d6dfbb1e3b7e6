/*
 * Checks the behaviour shared by commands built on AbstractCliCommand: complete names, the
 * kit-required error text and the static connection-handler slot. It also covers how groups and
 * their commands run from a typed line, and the help, hidden and JSON options they add. Line-level
 * cases go through runRepl, which runs the input through a loop and returns its output and
 * statistics; the other tests parse directly on a CLI::App root. test::WithHandler installs a
 * handler that has no kit. The slot is static, so each test sets the handler state it relies on.
 */
#include "cli/shell/AbstractCliCommand.h"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "cli/shell/BaseCmdsGroup.h"
#include "cli/shell/CommandErrors.h"
#include "tests/cli/shell/ReplRunner.h"
#include "tests/cli/shell/TestCommands.h"

namespace {

using test::runRepl;

// Text of DkRequiredError with an empty condition, including its final newline; the form with a
// condition is checked separately.
std::string dkRequired(const std::string& command)
{
    return "ERROR: The command [" + command + "] requires a connected DevKit, but none were found.\n";
}

// What the loop prints for a command that failed with `message`.
std::string failure(const std::string& message)
{
    // The loop adds a newline after the message, so a kit-required failure ends in two newlines.
    return message + "\n";
}

// The output of the first line of a loop run, between the loop's opening
// line end and the result line.
std::string firstLineOutput(const std::string& output)
{
    // The output begins with the prompt and the loop's line end, and "[CLI CMD]" starts the result
    // line. When the marker is absent, npos minus three still exceeds the length, so substr takes
    // the rest of the output.
    const std::string start = "> \n";
    const auto end = output.find("[CLI CMD]");
    return output.substr(start.size(), end - start.size());
}

// The root's own name is left out and an alias does not change the name; only the chain of
// subcommand names counts.
TEST(CommandNameTest, CompleteNameIsThePathBelowTheRoot)
{
    std::ostringstream out;
    CLI::App root("title", "root-name");
    test::PrintCmd top(root, "top", out);
    test::TestGroup group(root, "grp", out, false);
    group.plain.subcommand->alias("p");

    EXPECT_EQ(top.getCompleteCommandName(), "top");
    EXPECT_EQ(group.getCompleteCommandName(), "grp");
    EXPECT_EQ(group.plain.getCompleteCommandName(), "grp plain");
}

TEST(DkRequiredErrorTest, MessageWithAndWithoutCondition)
{
    EXPECT_STREQ(varnel::dk::DkRequiredError("fw flash", "").what(), dkRequired("fw flash").c_str());
    // A non-empty condition is put in parentheses between the command and "requires".
    EXPECT_STREQ(varnel::dk::DkRequiredError("fw flash", "without flag [-s]/[--skip-dfu]").what(),
                 "ERROR: The command [fw flash] (without flag [-s]/[--skip-dfu]) requires a connected DevKit, "
                 "but none were found.\n");
}

TEST(HandlerSlotTest, KitLookupNeedsAnInstalledHandler)
{
    AbstractCliCommand::setDkConnectionHandler(nullptr);
    // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the exception
    // type.
    EXPECT_THROW(
        {
            try {
                AbstractCliCommand::getDevKit();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "DevKit Connection Handler is not set");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_THROW(AbstractCliCommand::getDkConnectionHandler(), std::runtime_error);

    // A command that needs a kit reports the missing handler as its failure.
    const auto run = runRepl("kitcmd\n");
    // With no handler, the lookup's runtime_error becomes the command's failure output instead of
    // the kit-required text.
    EXPECT_EQ(firstLineOutput(run.output), "DevKit Connection Handler is not set\n");

    // The handler here has no kit, so the lookup returns null instead of throwing.
    test::WithHandler handler;
    EXPECT_NE(AbstractCliCommand::getDkConnectionHandler(), nullptr);
    EXPECT_EQ(AbstractCliCommand::getDevKit(), nullptr);
}

struct GroupCase {
    const char* name;
    std::string line;
    std::string expected;  // output of the line; "HELP:<group>" for the group's help
    bool success;
};

// Lets gtest name a failing case by its name field when it prints the parameter.
void PrintTo(const GroupCase& c, std::ostream* os)
{
    *os << c.name;
}

class GroupLineTest : public testing::TestWithParam<GroupCase> {
    // With a handler set, a command that needs a kit fails with the kit-required text, not the
    // missing-handler one.
    test::WithHandler handler;  // installed, but no kit
};

TEST_P(GroupLineTest, OutputOfTheLine)
{
    const GroupCase& c = GetParam();
    const auto run = runRepl(c.line + "\n");

    std::string expected = c.expected;
    // rfind from position 0 matches only at the start, so this tests for the "HELP:" prefix. The
    // expected help comes from a fresh group of that name built into a throwaway stream, plus the
    // newline the loop prints after it.
    if (expected.rfind("HELP:", 0) == 0) {
        std::ostringstream sink;
        CLI::App root;
        test::TestGroup group(root, expected.substr(5), sink, false);
        expected = group.getHelpString() + "\n";
    }
    EXPECT_EQ(firstLineOutput(run.output), expected);
    // Each case is a single line, so the success count is either 0 or 1.
    EXPECT_EQ(run.stats.successes, c.success ? 1u : 0u);
}

const std::string NOT_EXPECTED = "The following argument was not expected: ";
const std::string RUN_WITH_HELP = "Run with --help or --list-commands for more information.\n";

// Test names come from each case's name field. The capital-letter cases show that group and
// command words are matched regardless of case.
INSTANTIATE_TEST_SUITE_P(
    Groups, GroupLineTest,
    testing::Values(
        GroupCase{"GroupAlonePrintsHelp", "grp", "HELP:grp", true},
        GroupCase{"GroupWordInCapitals", "GRP", "HELP:grp", true},
        GroupCase{"CommandOfGroupRunsWithoutHelp", "grp plain -n 4", "grp plain ran n=4\n", true},
        GroupCase{"CommandInCapitals", "Grp PLAIN", "grp plain ran n=0\n", true},
        GroupCase{"KitCommandWithoutKit", "grp needs-kit", failure(dkRequired("grp needs-kit")), false},
        GroupCase{"TopLevelKitCommandWithoutKit", "kitcmd", failure(dkRequired("kitcmd")), false},
        GroupCase{"KitGroupAloneWithoutKit", "kitgrp", failure(dkRequired("kitgrp")), false},
        // A group that needs a kit only checks it when typed alone.
        GroupCase{"PlainCommandOfKitGroup", "kitgrp plain", "kitgrp plain ran n=0\n", true},
        // Stray words stop the command before its kit check: the parser's error only.
        GroupCase{"StrayWordAfterKitCommand", "kitgrp needs-kit extra", NOT_EXPECTED + "extra\n" + RUN_WITH_HELP,
                  false},
        GroupCase{"StrayWordAfterGroup", "grp extra", NOT_EXPECTED + "extra\n" + RUN_WITH_HELP, false},
        GroupCase{"TwoCommandsOfOneGroup", "grp plain plain", NOT_EXPECTED + "plain\n" + RUN_WITH_HELP, false}),
    [](const testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

TEST(GroupHelpTest, HelpLosesOnlyItsLastNewlineAndListsTheCommands)
{
    std::ostringstream out;
    CLI::App root;
    test::TestGroup group(root, "grp", out, false);

    const std::string help = group.getHelpString();
    // getHelpString equals CLI11's help text with only its last newline removed.
    EXPECT_EQ(help + "\n", group.subcommand->help("", CLI::AppFormatMode::Normal));
    EXPECT_NE(help.find("Test group grp"), std::string::npos);
    EXPECT_NE(help.find("needs-kit"), std::string::npos);
}

// A help text without a final newline is printed whole, then the framework's newline.
TEST(GroupHelpTest, HelpWithoutFinalNewlineIsPrintedWhole)
{
    // make_help is what CLI11 calls to produce a subcommand's help, so replacing the formatter
    // changes what getHelpString returns and what the group prints.
    class BareFormatter : public CLI::Formatter {
    public:
        std::string make_help(const CLI::App*, std::string, CLI::AppFormatMode) const override { return "bare"; }
    };
    std::ostringstream out;
    CLI::App root;
    test::TestGroup group(root, "grp", out, false);
    group.subcommand->formatter(std::make_shared<BareFormatter>());

    EXPECT_EQ(group.getHelpString(), "bare");
    root.parse("grp", false);
    EXPECT_EQ(out.str(), "bare\n");
}

TEST(HiddenOptionsTest, StayOutOfTheHelpButAreTaken)
{
    std::ostringstream out;
    CLI::App root;
    test::PrintCmd command(root, "print", out);
    // --secret is absent from the help, yet parsing a value for it succeeds and the command still
    // runs with n=2.
    EXPECT_EQ(command.subcommand->help().find("secret"), std::string::npos);
    root.parse("print --secret 3 -n 2", false);
    EXPECT_EQ(out.str(), "print ran n=2\n");
}

TEST(JsonFlagsTest, HelpShowsTheStandardDescriptions)
{
    std::ostringstream out;
    CLI::App root;
    test::PrintCmd command(root, "print", out);
    const std::string help = command.subcommand->help();
    // The trailing space tells the plain --json flag apart from --json-pretty, which also contains
    // "--json".
    EXPECT_NE(help.find("--json "), std::string::npos);
    EXPECT_NE(help.find("Output result to JSON object (compact)"), std::string::npos);
    EXPECT_NE(help.find("--json-pretty"), std::string::npos);
    EXPECT_NE(help.find("Output result to JSON object (pretty format)"), std::string::npos);
}

}  // namespace
