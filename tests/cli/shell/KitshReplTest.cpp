#include "cli/shell/KitshRepl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "cli/shell/KitshScript.h"
#include "tests/cli/shell/ReplLines.h"
#include "tests/cli/shell/ReplRunner.h"

namespace {

using test::closingBlock;
using test::ERROR;
using test::ReplOptions;
using test::runRepl;
using test::SUCCESS;

const std::string PROMPT = "> ";
// A line's output starts after the empty line the loop writes first.
const std::string LINE_START = "\n";

enum class Outcome { Skipped, Success, Failure, Exit };

struct LineCase {
    const char* name;
    std::string line;
    Outcome outcome;
    int failFastResult;    // what a fail-fast loop returns after this line
    std::string expected;  // text the output must hold (empty: nothing to check)
};

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReplLineTest : public testing::TestWithParam<LineCase> {
    test::WithHandler handler;
};

// One line, then a line that must still run unless the first one ended the
// loop (fail-fast is on, so a failure also ends it).
TEST_P(ReplLineTest, OutcomeCountsAndText)
{
    const LineCase& c = GetParam();
    const auto run = runRepl(c.line + "\nprint\n", ReplOptions{.failFast = true});

    EXPECT_EQ(run.result, c.failFastResult);
    if (!c.expected.empty()) {
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    }
    const bool printRan = run.output.find("print ran") != std::string::npos;
    switch (c.outcome) {
    case Outcome::Skipped:
        EXPECT_EQ(run.output, PROMPT + PROMPT + LINE_START + "print ran n=0\n" + SUCCESS + PROMPT);
        break;
    case Outcome::Success:
        EXPECT_TRUE(printRan);
        EXPECT_EQ(run.stats.successes, 2u);
        EXPECT_EQ(run.stats.failures, 0u);
        break;
    case Outcome::Failure:
        EXPECT_FALSE(printRan);
        EXPECT_NE(run.output.find(ERROR), std::string::npos);
        EXPECT_EQ(run.stats.successes, 0u);
        EXPECT_EQ(run.stats.failures, 1u);
        break;
    case Outcome::Exit:
        EXPECT_FALSE(printRan);
        EXPECT_EQ(run.output, PROMPT + LINE_START);
        EXPECT_EQ(run.stats.successes + run.stats.failures, 0u);
        break;
    }
    EXPECT_EQ(run.stats.commands, 0u);  // only the echo header counts lines
}

const std::string NOT_EXPECTED = "The following argument was not expected:";

INSTANTIATE_TEST_SUITE_P(
    Lines, ReplLineTest,
    testing::Values(
        LineCase{"Empty", "", Outcome::Skipped, 0, ""},
        LineCase{"Comment", "# a comment", Outcome::Skipped, 0, ""},
        LineCase{"IndentedComment", " \t # indented", Outcome::Skipped, 0, ""},
        LineCase{"BlanksOnly", "  \t ", Outcome::Success, 0, LINE_START + SUCCESS},
        LineCase{"HashAfterText", "print # not a comment", Outcome::Failure, 109,
                 "The following arguments were not expected: # not a comment"},
        LineCase{"Quit", "quit", Outcome::Exit, 0, ""},
        LineCase{"QUpper", "Q", Outcome::Exit, 0, ""},
        LineCase{"ExitMixed", "ExIt", Outcome::Exit, 0, ""},
        LineCase{"QuitTrailingBlank", "quit ", Outcome::Failure, 109, NOT_EXPECTED + " quit"},
        LineCase{"BlankQuit", " quit", Outcome::Failure, 109, NOT_EXPECTED + " quit"},
        LineCase{"Help", "help", Outcome::Success, 0, test::TITLE},
        LineCase{"HUpper", "H", Outcome::Success, 0, "Also print subcommands details"},
        LineCase{"HelpFlag", "-h", Outcome::Success, 0, "Fail on purpose"},
        LineCase{"HelpFlagLong", "--help", Outcome::Success, 0, "Test group kitgrp"},
        LineCase{"DetailsUpper", "HELP-DETAILS", Outcome::Success, 0, "Print that needs-kit ran"},
        LineCase{"D", "d", Outcome::Success, 0, "Print that plain ran"},
        LineCase{"ListCommands", "--list-commands", Outcome::Success, 0, "needs-kit"},
        LineCase{"CommandUpper", "PRINT -n 3", Outcome::Success, 0, "print ran n=3\n"},
        LineCase{"UnknownCommand", "nonsense", Outcome::Failure, 109, NOT_EXPECTED + " nonsense"},
        LineCase{"BadValue", "print -n x", Outcome::Failure, 104, "Could not convert: --number = x"},
        LineCase{"StdException", "fail", Outcome::Failure, 52, "partial output boom\n"},
        LineCase{"OtherException", "weird", Outcome::Failure, 53, "partial output Unexpected error\n"},
        LineCase{"ExternalCode", "external 7", Outcome::Failure, 7, "external failed\n"},
        // A command's own code that equals the exit result is still a failure.
        LineCase{"ExternalCodeOfExit", "external 51", Outcome::Failure, 51, "external failed\n"},
        // A failure never reports the success code.
        LineCase{"ExternalCodeZero", "external 0", Outcome::Failure, 52, "external failed\n"}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(ReplTest, ExactOutputOfASuccessfulAndAFailingLine)
{
    test::WithHandler handler;
    const auto run = runRepl("print --json\nfail\n");
    EXPECT_EQ(run.output, PROMPT + LINE_START + "print ran n=0 json\n" + SUCCESS + PROMPT + LINE_START +
                              "partial output boom\n" + ERROR + PROMPT);
    EXPECT_EQ(run.result, 0);
}

TEST(ReplTest, WithoutFailFastEveryLineRunsAndCounts)
{
    test::WithHandler handler;
    // The last line has no newline and still runs.
    const auto run = runRepl("fail\nexternal 51\nprint -n 1\nnonsense\nprint -n 2");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.stats.successes, 2u);
    EXPECT_EQ(run.stats.failures, 3u);
    EXPECT_FALSE(run.stats.failFast);
    EXPECT_NE(run.output.find("print ran n=2\n"), std::string::npos);
}

TEST(ReplTest, OptionValuesDoNotCarryOverToTheNextLine)
{
    test::WithHandler handler;
    const auto run = runRepl("print -n 5 --json-pretty\nprint\n");
    EXPECT_NE(run.output.find("print ran n=5 pretty\n"), std::string::npos);
    EXPECT_NE(run.output.find("print ran n=0\n"), std::string::npos);
}

TEST(ReplTest, WithoutResultLinesStillCounts)
{
    test::WithHandler handler;
    const auto run = runRepl("print\nfail\n", ReplOptions{.printResult = false});
    EXPECT_EQ(run.output.find("[CLI CMD]"), std::string::npos);
    EXPECT_EQ(run.stats.successes, 1u);
    EXPECT_EQ(run.stats.failures, 1u);
}

TEST(ReplTest, EchoWritesNumberedHeadersInPlaceOfThePrompt)
{
    test::WithHandler handler;
    const std::string row(78, '#');
    // Skipped lines get no header; an exit word gets one but no result.
    const auto run = runRepl("print\n\n# note\nprint -n 2\nquit\nprint\n", ReplOptions{.echo = true});

    const std::string expected = "\n\n" + row + "\nScript CMD [1] > print\n" + row + "\n" + LINE_START +
                                 "print ran n=0\n" + SUCCESS + "\n\n" + row + "\nScript CMD [2] > print -n 2\n" +
                                 row + "\n" + LINE_START + "print ran n=2\n" + SUCCESS + "\n\n" + row +
                                 "\nScript CMD [3] > quit\n" + row + "\n" + LINE_START;
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.stats.commands, 3u);
    EXPECT_EQ(run.stats.successes, 2u);
    EXPECT_EQ(run.stats.failures, 0u);
}

class ScriptFile {
public:
    explicit ScriptFile(const std::string& content)
        : path(testing::TempDir() + "kitsh_repl_test_" + std::to_string(::getpid()) + ".txt")
    {
        std::ofstream(path) << content;
    }
    ~ScriptFile() { std::remove(path.c_str()); }

    const std::string path;
};

struct ScriptRun {
    int result;
    std::string output;
};

// Runs a script file on the test command tree.
ScriptRun runScript(const ScriptFile& file, bool failFast)
{
    std::ostringstream out;
    const int result =
        runScriptFile(file.path, test::TITLE, failFast, out, std::make_unique<test::TestCommandFactory>());
    return {result, out.str()};
}

TEST(ScriptTest, FailFastStopsAtTheFirstFailingLine)
{
    test::WithHandler handler;
    ScriptFile file("print\n# comment\nprint\nexternal 51\nprint -n 9\n");
    const auto run = runScript(file, true);

    EXPECT_EQ(run.result, 51);
    EXPECT_EQ(run.output.find("print ran n=9"), std::string::npos);
    EXPECT_EQ(run.output.rfind(test::openingBlock(file.path), 0), 0u);
    const std::string closing = closingBlock(file.path, 3, 2, 1, true);
    EXPECT_EQ(run.output.substr(run.output.size() - closing.size()), closing);
}

TEST(ScriptTest, LastLineFailingWithoutFailFastEndsWithZero)
{
    test::WithHandler handler;
    ScriptFile file("print\nnonsense");
    const auto run = runScript(file, false);

    EXPECT_EQ(run.result, 0);
    const std::string closing = closingBlock(file.path, 2, 1, 1, false);
    EXPECT_EQ(run.output.substr(run.output.size() - closing.size()), closing);
}

TEST(ScriptTest, MissingFileCannotBeOpened)
{
    try {
        KitshScript script("/nonexistent/kitsh_script.txt");
        FAIL() << "opened a missing file";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to open script file [/nonexistent/kitsh_script.txt]");
    }
}

}  // namespace
