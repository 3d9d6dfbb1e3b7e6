#include "cli/shell/KitshRepl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>

#include "cli/shell/AbstractCliCommand.h"
#include "cli/shell/DkConnectionHandler.h"
#include "cli/shell/KitshScript.h"
#include "tests/cli/shell/ReplLines.h"
#include "tests/cli/shell/ReplRunner.h"
#include "tests/support/KitEmulator.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TimeScale.h"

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
        // An option kept out of the help is named in its refusals all the same.
        LineCase{"HiddenOptionWithoutValue", "print --secret", Outcome::Failure, 114,
                 "--secret: 1 required INT missing"},
        LineCase{"HiddenOptionBadValue", "print --secret=", Outcome::Failure, 104, "Could not convert: --secret = "},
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

// ---------------------------------------------------------------------------
// The result line of "dk connect", over an emulated kit

// What the loop writes and what is logged (at warning level and above, as
// "[level] text\n"), in one text in the order it came. An action set with
// runAt() runs once, on the writing thread, when a text is about to be added
// that would make the transcript hold its marker; the text is added after it.
class Transcript : public std::streambuf {
public:
    void runAt(std::string marker, std::function<void()> action)
    {
        std::lock_guard<std::mutex> guard(lock_);
        marker_ = std::move(marker);
        action_ = std::move(action);
    }

    std::string text()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return text_;
    }

    void clear()
    {
        std::lock_guard<std::mutex> guard(lock_);
        text_.clear();
    }

    bool waitFor(const std::string& piece)
    {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, test::scaled(std::chrono::seconds(10)),
                                 [&] { return text_.find(piece) != std::string::npos; });
    }

    std::shared_ptr<spdlog::sinks::sink> logSink() { return std::make_shared<LogSink>(*this); }

protected:
    int_type overflow(int_type ch) override
    {
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            add(std::string(1, traits_type::to_char_type(ch)));
        }
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        add(std::string(text, static_cast<size_t>(count)));
        return count;
    }

private:
    class LogSink : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
    public:
        explicit LogSink(Transcript& transcript) : transcript_(transcript) {}

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override
        {
            const auto level = spdlog::level::to_string_view(msg.level);
            transcript_.add("[" + std::string(level.data(), level.size()) + "] " +
                            std::string(msg.payload.data(), msg.payload.size()) + "\n");
        }
        void flush_() override {}

    private:
        Transcript& transcript_;
    };

    void add(const std::string& piece)
    {
        std::function<void()> action;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (action_ && (text_ + piece).find(marker_) != std::string::npos) {
                action = std::exchange(action_, nullptr);
            }
        }
        if (action) {
            action();
        }
        std::lock_guard<std::mutex> guard(lock_);
        text_ += piece;
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::string text_;
    std::string marker_;
    std::function<void()> action_;
};

const std::string PRODUCT = "KYR7350-KIT";  // what the emulated kit calls itself
const std::string LOSS_REPORT = "[error] DevKit disconnected unexpectedly: no longer connected to a DevKit.\n";

// The program's own command tree and a connection handler of its own over
// an emulated TCP kit; a fail-fast loop writes to the transcript.
class DkConnectLineTest : public testing::Test {
protected:
    DkConnectLineTest() { AbstractCliCommand::setDkConnectionHandler(handler); }
    ~DkConnectLineTest() override { AbstractCliCommand::setDkConnectionHandler(nullptr); }

    // Runs `lines` and returns the loop's result.
    int run(const std::string& lines)
    {
        std::istringstream in(lines);
        std::ostream out(&transcript);
        KitshRepl repl(test::TITLE, in, false, true, out, true, ">");
        return repl.run();
    }

    std::string connectLine() const { return "dk connect -t 127.0.0.1 -p " + std::to_string(kit.port()) + "\n"; }
    std::string infos() const { return "Tcp remote: 127.0.0.1:" + std::to_string(kit.port()); }
    std::string connectedLine() const { return "DevKit [" + PRODUCT + "] connected @ [" + infos() + "]\n"; }
    std::string connectionFailed() const { return "CONNECTION FAILED: Can't connect to DevKit @ [" + infos() + "]\n"; }

    test::KitEmulator kit;
    test::IgnoredNotifications notifications;
    Transcript transcript;
    test::DefaultLoggerOf logger{{transcript.logSink()}, spdlog::level::warn};
    // Last: it goes first, while what it may log still has a place to go.
    std::shared_ptr<DkConnectionHandler> handler = std::make_shared<DkConnectionHandler>(notifications);
};

// The kit drops the link that "dk connect" opened as the marked text is
// written. A loss reported before the command's result line fails the
// command, whether that report comes before or after its connected line; one
// that comes with the result line is reported after it, a later loss of a
// command that succeeded.
TEST_F(DkConnectLineTest, ALossOfTheOpenedLinkBeforeTheResultLineFailsTheCommand)
{
    struct Row {
        const char* name;
        std::string marker;
        bool reportedAtTheMarker;  // the loss is reported before the marked text is written
        std::string expected;      // the transcript up to the result line
        int result;
    };
    const std::string lineStart = "> \n";
    const Row rows[] = {
        {"before the connected line", "DevKit [", true,
         lineStart + LOSS_REPORT + connectedLine() + connectionFailed() + "\n" + test::ERROR, 52},
        {"just after the connected line", connectedLine() + "\n", true,
         lineStart + connectedLine() + LOSS_REPORT + "\n" + connectionFailed() + "\n" + test::ERROR, 52},
        {"at the result line", "[CLI CMD]", false, lineStart + connectedLine() + "\n" + test::SUCCESS, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        transcript.runAt(row.marker, [&] {
            kit.drop();
            if (row.reportedAtTheMarker) {
                EXPECT_TRUE(transcript.waitFor(LOSS_REPORT));
            }
        });
        EXPECT_EQ(run(connectLine()), row.result);
        ASSERT_TRUE(transcript.waitFor(LOSS_REPORT));
        const std::string text = transcript.text();
        EXPECT_EQ(text.substr(0, row.expected.size()), row.expected) << text;
        EXPECT_EQ(test::countOccurrences(text, LOSS_REPORT), 1u) << text;
        handler->releaseStack();
        transcript.clear();
    }
}

// Losses of a link that the line's "dk connect" did not open fail nothing:
// the start-up's link, lost before the line, the held kit's link, which
// "dk connect" finds gone as it asks the kit for its name and opens again,
// and the link a "dk connect" of an earlier line opened, lost after that
// line's result.
TEST_F(DkConnectLineTest, ALossOfAnotherLinkFailsNoLine)
{
    struct Row {
        const char* name;
        std::function<void()> before;
        std::string line;
        std::string expected;  // the transcript
    };
    const Row rows[] = {
        {"start-up link lost before dk status",
         [&] {
             std::ostringstream out;
             handler->tcpConnect(out, "127.0.0.1", kit.port(), false);
             kit.drop();
             ASSERT_TRUE(transcript.waitFor(LOSS_REPORT));
         },
         "dk status\n",
         LOSS_REPORT + "> \nStack built for DevKit @ [" + infos() + "] but DevKit is currently disconnected\n\n" +
             test::SUCCESS + "> "},
        {"held kit restarting as dk connect asks it",
         [&] {
             std::ostringstream out;
             handler->tcpConnect(out, "127.0.0.1", kit.port(), false);
             kit.dropAfter(0xFF);
         },
         connectLine(), "> \n" + LOSS_REPORT + connectedLine() + "\n" + test::SUCCESS + "> "},
        {"dk connect's link lost after its result line",
         [&] {
             transcript.runAt(test::SUCCESS + ">", [&] {
                 kit.drop();
                 EXPECT_TRUE(transcript.waitFor(LOSS_REPORT));
             });
         },
         connectLine() + "dk status\n",
         "> \n" + connectedLine() + "\n" + test::SUCCESS + LOSS_REPORT + "> \nStack built for DevKit @ [" + infos() +
             "] but DevKit is currently disconnected\n\n" + test::SUCCESS + "> "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.before();
        EXPECT_EQ(run(row.line), 0);
        EXPECT_EQ(transcript.text(), row.expected);
        handler->releaseStack();
        transcript.clear();
    }
}

}  // namespace
