// The built-in commands log-level, script and shell, run through the
// program's own command tree in a loop over a string.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "cli/shell/KitshRepl.h"
#include "cli/shell/KitshScript.h"
#include "cli/shell/ScriptCmd.h"
#include "cli/shell/ShellCmd.h"
#include "client/devkit/Process.h"
#include "tests/cli/shell/ReplLines.h"
#include "tests/support/TimeScale.h"

namespace fs = std::filesystem;

namespace {

using test::closingBlock;
using test::ERROR;
using test::SUCCESS;

// Title the loop is built with; script headers print it before each script name, joined by " :: ".
const std::string TITLE = "Test shell";

// What one loop run left behind: its result code, everything it printed, and its counts of
// successes and failures.
struct LoopRun {
    int result;
    std::string output;
    KitshRepl::Stats stats;

    bool contains(const std::string& text) const { return output.find(text) != std::string::npos; }
    size_t occurrences(const std::string& text) const
    {
        // The search restarts one character past each match, so overlapping matches count: "aa" is
        // found twice in "aaa".
        size_t count = 0;
        for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) {
            ++count;
        }
        return count;
    }
};

LoopRun runLines(const std::string& input, bool failFast = false)
{
    // The loop runs over the given lines and returns once the input ends, giving its result and
    // statistics. The prompt ">" makes each output start with "> ". Only failFast varies; the
    // other flags are fixed for every test.
    std::istringstream in(input);
    std::ostringstream out;
    KitshRepl repl(TITLE, in, false, failFast, out, true, ">");
    const int result = repl.run();
    return {result, out.str(), repl.getStats()};
}

// Each test runs in a fresh directory of its own, the working directory
// while it runs, so scripts are named by relative paths.
class InTempDir : public testing::Test {
protected:
    void SetUp() override
    {
        previous = fs::current_path();
        // The directory name carries the process id, so test processes running at once do not
        // share it. remove_all first clears anything an earlier process with the same id left
        // behind.
        dir = fs::path(testing::TempDir()) / ("kitsh_builtin_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    void TearDown() override
    {
        // The old working directory is restored before removal, so the process is not left inside
        // a deleted directory.
        fs::current_path(previous);
        fs::remove_all(dir);
    }

    // write replaces any earlier content; read returns the whole file as one string.
    static void write(const std::string& path, const std::string& content) { std::ofstream(path) << content; }
    static std::string read(const std::string& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path previous;
    fs::path dir;
};

// ---------------------------------------------------------------- log-level

class LogLevelTest : public testing::Test {
protected:
    // The spdlog level is global to the process, so it is set to warn before and after each test;
    // the case that shows the level without a value expects warn.
    void SetUp() override { spdlog::set_level(spdlog::level::warn); }
    void TearDown() override { spdlog::set_level(spdlog::level::warn); }
};

struct LogLevelCase {
    const char* name;
    std::string line;
    std::string expected;  // the command's output line
    spdlog::level::level_enum level;
};

class LogLevelSetTest : public LogLevelTest, public testing::WithParamInterface<LogLevelCase> {};

TEST_P(LogLevelSetTest, SetsTheLevelAndReportsIt)
{
    const LogLevelCase& c = GetParam();
    const LoopRun run = runLines(c.line + "\n");
    // The output is the prompt and its line end, the command's line, a blank line, the success
    // block and then the next prompt.
    EXPECT_EQ(run.output, "> \n" + c.expected + "\n\n" + SUCCESS + "> ");
    EXPECT_EQ(spdlog::get_level(), c.level);
}

// Numbers 0 to 6 run from off to trace, words are matched regardless of case, and "err" is the
// word for level 2.
INSTANTIATE_TEST_SUITE_P(
    Levels, LogLevelSetTest,
    testing::Values(LogLevelCase{"Number", "log-level 4", "Log level set: info (4)", spdlog::level::info},
                    LogLevelCase{"NumberZero", "log-level 0", "Log level set: off (0)", spdlog::level::off},
                    LogLevelCase{"Capital", "log-level Off", "Log level set: off (0)", spdlog::level::off},
                    LogLevelCase{"Capitals", "LOG-LEVEL WARN", "Log level set: warn (3)", spdlog::level::warn},
                    LogLevelCase{"Word", "log-level critical", "Log level set: critical (1)",
                                 spdlog::level::critical},
                    LogLevelCase{"Trace", "log-level trace", "Log level set: trace (6)", spdlog::level::trace},
                    LogLevelCase{"ShowsWithoutValue", "log-level", "Current log level: warn (3)",
                                 spdlog::level::warn}),
    [](const testing::TestParamInfo<LogLevelCase>& info) { return std::string(info.param.name); });

TEST_F(LogLevelTest, ShowsWhatWasSetAndDoesNotCarryTheValueOver)
{
    // Each bare log-level reports the level in force, first trace and then err, not an earlier
    // argument.
    const LoopRun run = runLines("log-level trace\nlog-level\nlog-level err\nlog-level\n");
    EXPECT_TRUE(run.contains("Current log level: trace (6)\n")) << run.output;
    EXPECT_TRUE(run.contains("Current log level: err (2)\n")) << run.output;
    EXPECT_EQ(spdlog::get_level(), spdlog::level::err);
}

TEST_F(LogLevelTest, RejectsWordsAndNumbersOutsideTheTable)
{
    // "verbose" and "warning" are not words in the table, and 7 and -1 lie outside 0 to 6. Each
    // line fails on its own, and the level stays at warn.
    const LoopRun run = runLines("log-level verbose\nlog-level 7\nlog-level -1\nlog-level warning\n");
    EXPECT_EQ(run.stats.failures, 4u) << run.output;
    EXPECT_EQ(run.occurrences("level: Check "), 4u) << run.output;
    EXPECT_EQ(spdlog::get_level(), spdlog::level::warn);
}

// ------------------------------------------------------------------- script

using ScriptTest = InTempDir;

TEST_F(ScriptTest, NestedScriptsCarryBothTitlesAndCloseInnerFirst)
{
    // The outer script runs the inner one as its first line, so the inner closing must come before
    // the outer's second line, and the outer closing after it.
    write("inner.txt", "help\nshell echo inner ran\n");
    write("outer.txt", "script inner.txt\nshell echo outer continues\n");
    const LoopRun run = runLines("script outer.txt\n");

    // The loop saw one line, the script call, so it counts one success however many lines the
    // scripts ran.
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.stats.successes, 1u) << run.output;
    EXPECT_TRUE(run.contains(TITLE + " :: script [outer.txt] :: script [inner.txt]\n")) << run.output;
    const size_t innerClosing = run.output.find(closingBlock("inner.txt", 2, 2, 0, true));
    const size_t outerContinues = run.output.find("outer continues\n");
    const size_t outerClosing = run.output.find(closingBlock("outer.txt", 2, 2, 0, true));
    ASSERT_NE(innerClosing, std::string::npos) << run.output;
    ASSERT_NE(outerClosing, std::string::npos) << run.output;
    EXPECT_LT(innerClosing, outerContinues);
    EXPECT_LT(outerContinues, outerClosing);
    // The outer opening block follows directly after the first "> \n", at offset 3.
    EXPECT_EQ(run.output.find(test::openingBlock("outer.txt")), 3u);
}

TEST_F(ScriptTest, QuitEndsOnlyTheScriptAndCountsAsSuccess)
{
    // QUIT ends the script, not the loop, so the second top line still runs and both top lines
    // count as successes.
    write("quits.txt", "shell echo before\nQUIT\nshell echo after\n");
    const LoopRun run = runLines("script quits.txt\nshell echo outer next\n");

    EXPECT_EQ(run.stats.successes, 2u) << run.output;
    EXPECT_EQ(run.stats.failures, 0u);
    EXPECT_FALSE(run.contains("after\n")) << run.output;
    EXPECT_TRUE(run.contains(closingBlock("quits.txt", 2, 1, 0, true))) << run.output;
    EXPECT_TRUE(run.contains("outer next\n"));
}

TEST_F(ScriptTest, FailFastStopsAndFailsTheLineWithTheInnerCode)
{
    // With fail-fast, the failing line's exit code 7 becomes the loop's result, and neither the
    // rest of the script nor the next top line runs.
    write("fails.txt", "shell echo first\nshell \"exit 7\"\nshell echo never\n");
    const LoopRun run = runLines("script fails.txt\nshell echo unreached\n", true);

    EXPECT_EQ(run.result, 7);
    EXPECT_FALSE(run.contains("never\n"));
    EXPECT_FALSE(run.contains("unreached\n"));
    EXPECT_TRUE(run.contains(closingBlock("fails.txt", 2, 1, 1, true) +
                             "Command failed during script and fail-fast was active\n" + ERROR))
        << run.output;
}

TEST_F(ScriptTest, IgnoreFailureRunsToTheEndAndSucceeds)
{
    write("fails.txt", "shell false\nnonsense\nshell echo last\n");
    // The first line runs all three script lines despite two failures and counts as a success. The
    // second line, without the flag, stops at its first failure and counts as a failure.
    const LoopRun run = runLines("script fails.txt --ignore-failure\nscript fails.txt\n");

    EXPECT_TRUE(run.contains("last\n"));
    EXPECT_TRUE(run.contains(closingBlock("fails.txt", 3, 1, 2, false) + "\n" + SUCCESS)) << run.output;
    // The flag does not carry over to the next line.
    EXPECT_TRUE(run.contains(closingBlock("fails.txt", 1, 0, 1, true))) << run.output;
    EXPECT_EQ(run.stats.successes, 1u);
    EXPECT_EQ(run.stats.failures, 1u);
}

TEST_F(ScriptTest, SelfIncludingScriptStopsAtTheNestingLimit)
{
    // Each run calls the script again: 32 levels run and end, and the 33rd call is refused once.
    // That refusal is the only failure the top line reports, and the loop then goes on to the next
    // line.
    write("self.txt", "script self.txt\n");
    const LoopRun run = runLines("script self.txt\nshell echo still here\n");

    EXPECT_EQ(run.occurrences("Script [self.txt] not run: scripts cannot be nested more than 32 levels deep\n"), 1u)
        << run.output;
    EXPECT_EQ(run.occurrences("\nEnd of script [self.txt]\n"), 32u);
    EXPECT_EQ(run.stats.failures, 1u);
    EXPECT_TRUE(run.contains("still here\n"));
    // The limit is per chain of nested runs: the counter is back to zero.
    EXPECT_EQ(runLines("script self.txt\n").occurrences("not run"), 1u);
}

TEST_F(ScriptTest, RejectsWhatIsNotAReadableRegularFile)
{
    fs::create_directory("adir");
    write("noread.txt", "shell echo hidden\n");
    fs::create_symlink("adir", "dirlink");
    // Read permission is removed, but root can still read the file, so for root only three of the
    // four scripts are refused.
    const bool root = ::geteuid() == 0;  // root reads files without read permission
    fs::permissions("noread.txt", fs::perms::none);

    const LoopRun run = runLines("script adir\nscript dirlink\nscript missing.txt\nscript noread.txt\n");
    const size_t expectedRejections = root ? 3u : 4u;
    // The directory, the link to it and the missing file are always refused; the unreadable file
    // is refused unless the process runs as root.
    EXPECT_EQ(run.occurrences("file: Selected script file is not a valid file\n"), expectedRejections) << run.output;
    EXPECT_FALSE(run.contains("Running script [adir]"));

    // The same check guards the script holder that every script run opens.
    EXPECT_THROW(KitshScript("adir"), std::runtime_error);
    EXPECT_FALSE(KitshScript::isReadableScriptFile("dirlink"));
    write("ok.txt", "");
    fs::create_symlink("ok.txt", "oklink");
    EXPECT_TRUE(KitshScript::isReadableScriptFile("oklink"));
}

TEST_F(ScriptTest, ReadErrorFailsTheRun)
{
    // A regular file whose first read fails (the address 0 of this process).
    const std::string path = "/proc/self/mem";
    // The file passes the regular-file check, so the failure comes from the read itself; the
    // closing block is printed before the read-error line and the error block.
    ASSERT_TRUE(KitshScript::isReadableScriptFile(path));
    const LoopRun run = runLines("script " + path + "\n");
    EXPECT_TRUE(run.contains(closingBlock(path, 0, 0, 0, true) + "Failed to read script file [" + path + "]\n" +
                             ERROR))
        << run.output;
}

// -------------------------------------------------------------------- shell

using ShellTest = InTempDir;

// Opens the FIFO at `path` for writing once something has it open for
// reading, which lets a reader blocked in its open go on; -1 when nothing
// does within `ceiling`. The reader may come before or after the call, and
// a blocking open would wait forever for one that never comes.
int openWhenRead(const char* path, std::chrono::milliseconds ceiling)
{
    // Opening a FIFO for writing without O_NONBLOCK blocks until a reader appears. With it, the
    // call fails with ENXIO while no reader exists, so the loop retries every 10 ms. Any other
    // error, or reaching the deadline, returns at once, and a zero ceiling gives a single attempt.
    const auto deadline = std::chrono::steady_clock::now() + ceiling;
    while (true) {
        const int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // ENXIO: no reader yet.
        if (fd >= 0 || errno != ENXIO || std::chrono::steady_clock::now() >= deadline) {
            return fd;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST_F(ShellTest, EmptyOutputWritesOnlyLineEnds)
{
    const LoopRun run = runLines("shell true\n");
    // shell true prints nothing, so only the line ends around its empty output come before the
    // success block.
    EXPECT_EQ(run.output, "> \n\n\n" + SUCCESS + "> ");
}

TEST_F(ShellTest, PrintsTheOutputAfterTheCommandAndJoinsTheWords)
{
    // The words are joined with single spaces before the shell sees them, so extra spaces vanish.
    // "--" lets "-x" reach printf instead of the parser, and a quoted line runs as one shell
    // script.
    const LoopRun run = runLines("shell echo  one   two\nshell -- printf %s -x\nshell \"echo a; echo b\"\n");
    EXPECT_EQ(run.stats.successes, 3u) << run.output;
    EXPECT_TRUE(run.contains("\none two\n\n\n" + SUCCESS));
    EXPECT_TRUE(run.contains("\n-x\n\n" + SUCCESS));
    EXPECT_TRUE(run.contains("\na\nb\n\n\n" + SUCCESS));
}

struct FailureCase {
    const char* name;
    std::string line;
    // The message names the joined words, each followed by a space, which is why each expected
    // name has a trailing space.
    std::string command;  // as the failure message names it
    int code;
};

class ShellFailureTest : public ShellTest, public testing::WithParamInterface<FailureCase> {};

// Each failure is counted and the loop goes on to the next line.
TEST_P(ShellFailureTest, FailsWithTheCommandsStatus)
{
    const FailureCase& c = GetParam();
    const LoopRun run = runLines(c.line + "\nshell echo next\n");
    EXPECT_TRUE(run.contains("The shell command [" + c.command + "] failed with exit code [" +
                             std::to_string(c.code) + "]\n" + ERROR))
        << run.output;
    EXPECT_EQ(run.stats.failures, 1u);
    EXPECT_TRUE(run.contains("next\n"));

    // Running the same line under fail-fast makes that exit code the loop's result.
    EXPECT_EQ(runLines(c.line + "\nshell echo next\n", true).result, c.code);
}

// As shells do, a child ended by a signal reports 128 plus the signal number (143 for SIGTERM, 137
// for SIGKILL), and a program that is not found reports 127. $$ names the shell's own process, so
// the shell kills itself.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ShellFailureTest,
    testing::Values(FailureCase{"False", "shell false", "false ", 1},
                    // 51 is also what the loop uses for an exit word.
                    FailureCase{"ExitCodeOfExitWord", "shell \"sh -c 'exit 51'\"", "sh -c 'exit 51' ", 51},
                    FailureCase{"KilledByTerm", "shell \"kill -TERM $$\"", "kill -TERM $$ ", 128 + SIGTERM},
                    FailureCase{"KilledByKill", "shell \"echo partial; kill -KILL $$\"", "echo partial; kill -KILL $$ ",
                                128 + SIGKILL},
                    FailureCase{"UnknownProgram", "shell kitsh-no-such-program", "kitsh-no-such-program ", 127}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ShellTest, OutputBeforeAFailureIsStillPrinted)
{
    const LoopRun run = runLines("shell \"echo partial; exit 3\"\n");
    // Text written before the failure appears first, and the failure message follows it.
    EXPECT_TRUE(run.contains("\npartial\n\nThe shell command [echo partial; exit 3 ] failed with exit code [3]\n"))
        << run.output;
}

TEST_F(ShellTest, ProcessorThatCannotRunFailsWith127)
{
    std::string output = "stale";
    // A missing interpreter gives 127, and the output argument is emptied instead of keeping its
    // old text.
    EXPECT_EQ(ShellCmd::runWithOutput({"/nonexistent/sh", "-c", "true"}, output), 127);
    EXPECT_EQ(output, "");
}

TEST_F(ShellTest, AChildThatCannotBeWaitedForFailsWith127)
{
    // With SIGCHLD ignored the system reaps the child unseen: its status is
    // lost, which is no success either, nor a child that still runs.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    // SIGCHLD is restored right after the call so that later tests wait for their children as
    // usual. The child's output is still captured, even though its status is lost.
    sigaction(SIGCHLD, &ignore, &before);
    std::string output;
    const int status = ShellCmd::systemWithOutput("echo ran", output);
    sigaction(SIGCHLD, &before, nullptr);
    EXPECT_EQ(status, 127);
    EXPECT_EQ(output, "ran\n");
}

TEST_F(ShellTest, CapturesOnlyStandardOutput)
{
    testing::internal::CaptureStderr();
    // The child's standard error goes to the process's own, where CaptureStderr picks it up, and
    // is kept out of the command output.
    const LoopRun run = runLines("shell \"echo to-out; echo to-err >&2\"\n");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(run.contains("to-out\n"));
    EXPECT_FALSE(run.contains("to-err"));
    EXPECT_EQ(err, "to-err\n");
}

TEST_F(ShellTest, OutputLargerThanAPipeBufferArrivesWhole)
{
    std::string output;
    // 300000 bytes exceed a Linux pipe's default capacity of 65536, so the output has to be read
    // while the child is still writing for all of it to arrive.
    EXPECT_EQ(ShellCmd::systemWithOutput("head -c 300000 /dev/zero | tr '\\0' x", output), 0);
    EXPECT_EQ(output, std::string(300000, 'x'));
}

// Output used to pass through a file of this name in the working directory.
const std::string OLD_TEMP_FILE = ".__kitsh_temp__";

TEST_F(ShellTest, LeavesAFileOfTheOldTemporaryNameAlone)
{
    // The old name now belongs only to the user's file: cat shows its content, and the file is
    // unchanged afterwards.
    write(OLD_TEMP_FILE, "user data\n");
    const LoopRun run = runLines("shell echo hello\nshell cat " + OLD_TEMP_FILE + "\n");
    EXPECT_TRUE(run.contains("\nhello\n\n\n"));
    EXPECT_TRUE(run.contains("\nuser data\n\n\n"));
    EXPECT_EQ(read(OLD_TEMP_FILE), "user data\n");
}

TEST_F(ShellTest, LeavesASymbolicLinkOfTheOldTemporaryNameAlone)
{
    write("target.txt", "keep me\n");
    fs::create_symlink("target.txt", OLD_TEMP_FILE);
    // Running a command neither replaces the link nor writes through it to the target.
    runLines("shell echo hello\n");
    EXPECT_TRUE(fs::is_symlink(OLD_TEMP_FILE));
    EXPECT_EQ(read("target.txt"), "keep me\n");
}

TEST_F(ShellTest, RunsInAReadOnlyDirectory)
{
    fs::create_directory("ro");
    fs::current_path("ro");
    // Only read and search rights remain, so nothing can be created here. Rights are restored
    // before the checks so TearDown can remove the directory, and the directory staying empty
    // shows that no file was left behind.
    fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec);
    const LoopRun run = runLines("shell echo fine\n");
    fs::permissions(".", fs::perms::owner_all);
    EXPECT_TRUE(run.contains("\nfine\n\n\n" + SUCCESS)) << run.output;
    EXPECT_TRUE(fs::is_empty("."));
}

TEST_F(ShellTest, ReturnsWhenTheShellEndsThoughABackgroundJobHoldsTheOutput)
{
    // The job blocks opening the FIFO for reading, its standard output being
    // the capture pipe, until the test opens the FIFO for writing.
    ASSERT_EQ(::mkfifo("gate", 0600), 0);
    std::string output;
    // The shell ends after echo, but its background cat keeps the capture pipe's write end open;
    // the call has to return when the shell ends, not when the pipe closes.
    auto done = std::async(std::launch::async, [&output] {
        return ShellCmd::systemWithOutput("cat gate & echo started", output);
    });
    // A timeout here means the call waited for the job; the test still goes on to release the job
    // below.
    const bool returned = done.wait_for(test::scaled(std::chrono::seconds(20))) == std::future_status::ready;
    std::optional<int> status;
    if (returned) {
        status = done.get();
    }
    // The job opens the FIFO whenever it gets to run, also after the shell
    // has ended; a shell that never started has no job to wait for.
    const bool noShell = status == varnel::process::Process::kNotStartedStatus;
    const auto ceiling = noShell ? std::chrono::milliseconds(0) : test::scaled(std::chrono::seconds(20));
    // Opening the FIFO for writing lets cat's open complete, and closing it then gives cat end of
    // input, so the job ends.
    const int gate = openWhenRead("gate", ceiling);
    EXPECT_GE(gate, 0) << "the background job never opened the FIFO";
    if (gate >= 0) {
        ::close(gate);  // lets the job end either way
    }
    EXPECT_TRUE(returned) << "still waiting for the background job";
    if (!returned) {
        // If the call was still waiting, it can return now that the job has been released, so get
        // does not block indefinitely.
        status = done.get();
    }
    // cat read nothing from the FIFO, so only echo's line was captured.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, "started\n");
}

TEST_F(ShellTest, TwoCommandsAtOnceKeepTheirOwnOutput)
{
    std::string first;
    std::string second;
    // Each call has its own capture. The sleeps make the two shells run at the same time, and each
    // string still gets only its own lines.
    std::thread other([&first] { ShellCmd::systemWithOutput("echo first; sleep 0.2; echo first-end", first); });
    ShellCmd::systemWithOutput("echo second; sleep 0.2; echo second-end", second);
    other.join();
    EXPECT_EQ(first, "first\nfirst-end\n");
    EXPECT_EQ(second, "second\nsecond-end\n");
}

}  // namespace
