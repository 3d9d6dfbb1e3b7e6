#include "cli/shell/TerminalLineReader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "client/link/Descriptor.h"
#include "tests/support/TimeScale.h"

using namespace std::chrono_literals;

namespace {

using Result = TerminalLineReader::Result;

const char* nameOf(Result result)
{
    switch (result) {
    case Result::Line:
        return "Line";
    case Result::MayHaveBeenCut:
        return "MayHaveBeenCut";
    case Result::End:
        return "End";
    case Result::Error:
        return "Error";
    }
    return "?";
}

// ---------------------------------------------------------------------------
// Reading a pseudo-terminal.

const auto HANG_CEILING = 10s;  // ceiling for anything that should come

termios settingsOf(int fd)
{
    termios settings{};
    EXPECT_EQ(tcgetattr(fd, &settings), 0) << std::strerror(errno);
    return settings;
}

void expectSameSettings(const termios& actual, const termios& expected)
{
    EXPECT_EQ(actual.c_iflag, expected.c_iflag);
    EXPECT_EQ(actual.c_oflag, expected.c_oflag);
    EXPECT_EQ(actual.c_cflag, expected.c_cflag);
    EXPECT_EQ(actual.c_lflag, expected.c_lflag);
    EXPECT_EQ(std::memcmp(actual.c_cc, expected.c_cc, sizeof actual.c_cc), 0);
}

void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        ASSERT_GT(count, 0) << std::strerror(errno);
        done += static_cast<std::size_t>(count);
    }
}

// Waits, at most a hang's ceiling, until `done` holds.
bool eventually(const std::function<bool()>& done)
{
    return test::eventually(done, HANG_CEILING);
}

struct PtyFds {
    int master = -1;
    int slave = -1;
    std::string name;
};

PtyFds openPty()
{
    PtyFds fds;
    char name[128] = {};
    termios settings{};
    // The settings a Linux terminal starts with, UTF-8 input included.
    settings.c_iflag = ICRNL | IXON | IUTF8;
    settings.c_oflag = OPOST | ONLCR;
    settings.c_cflag = B38400 | CS8 | CREAD | HUPCL;
    settings.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    const cc_t keys[][2] = {{VINTR, 0x03}, {VQUIT, 0x1c},   {VERASE, 0x7f},  {VKILL, 0x15},
                            {VEOF, 0x04},  {VSTART, 0x11},  {VSTOP, 0x13},   {VSUSP, 0x1a},
                            {VREPRINT, 0x12}, {VWERASE, 0x17}, {VLNEXT, 0x16}, {VMIN, 1}};
    for (const auto& key : keys) {
        settings.c_cc[key[0]] = key[1];
    }
    if (openpty(&fds.master, &fds.slave, name, &settings, nullptr) == 0) {
        fds.name = name;
    }
    return fds;
}

// A pseudo-terminal whose screen (what the program writes to it, echo
// included) is read all the time, so that no write to it ever waits. Unless
// told otherwise it is the test's controlling terminal, with the test in its
// foreground, as the prompt's terminal is kitsh's (see main()); closing it
// hangs it up, which leaves the session free to take the next one.
class Pty {
public:
    explicit Pty(bool controlling = true) : fds_(openPty()), master_(fds_.master), slave_(fds_.slave)
    {
        if (controlling && opened() && ioctl(slave(), TIOCSCTTY, 0) != 0) {
            ADD_FAILURE() << "the terminal cannot be the test's own: " << std::strerror(errno);
        }
    }
    ~Pty() { stopScreen(); }

    bool opened() const { return master_.get() >= 0 && slave_.get() >= 0; }
    int master() const { return master_.get(); }
    int slave() const { return slave_.get(); }
    const std::string& name() const { return fds_.name; }

    void type(const std::string& keys) { writeAll(master_.get(), keys); }

    void setLineEditing(bool on)
    {
        termios settings = settingsOf(slave());
        settings.c_lflag = on ? settings.c_lflag | ICANON : settings.c_lflag & ~static_cast<tcflag_t>(ICANON);
        ASSERT_EQ(tcsetattr(slave(), TCSANOW, &settings), 0);
    }
    void setEcho(bool on)
    {
        termios settings = settingsOf(slave());
        settings.c_lflag = on ? settings.c_lflag | ECHO : settings.c_lflag & ~static_cast<tcflag_t>(ECHO);
        ASSERT_EQ(tcsetattr(slave(), TCSANOW, &settings), 0);
    }

    void startScreen()
    {
        screenReader_ = std::thread([this] {
            char buffer[4096];
            while (!stop_) {
                pollfd readable{master_.get(), POLLIN, 0};
                if (poll(&readable, 1, 20) <= 0) {
                    continue;
                }
                const ssize_t count = read(master_.get(), buffer, sizeof buffer);
                if (count <= 0) {
                    continue;
                }
                std::lock_guard<std::mutex> guard(mutex_);
                screen_.append(buffer, static_cast<std::size_t>(count));
                changed_.notify_all();
            }
        });
    }
    void stopScreen()
    {
        if (screenReader_.joinable()) {
            stop_ = true;
            screenReader_.join();
        }
    }
    // Waits, at most a hang's ceiling, until the screen holds `expected`.
    bool screenShows(const std::string& expected)
    {
        std::unique_lock<std::mutex> guard(mutex_);
        return changed_.wait_for(guard, test::scaled(HANG_CEILING),
                                 [&] { return screen_.find(expected) != std::string::npos; });
    }
    // Everything shown so far, once `marker` written to the terminal now has
    // come out after it.
    std::string screenUpTo(const std::string& marker)
    {
        writeAll(slave(), marker);
        if (!screenShows(marker)) {
            ADD_FAILURE() << "the screen never showed " << marker;
        }
        std::lock_guard<std::mutex> guard(mutex_);
        return screen_.substr(0, screen_.rfind(marker));
    }
    // Waits, at most a hang's ceiling, until a read of the terminal would
    // not wait: what was typed has been taken in.
    bool readable() const
    {
        pollfd input{slave(), POLLIN, 0};
        return poll(&input, 1, static_cast<int>(test::scaled(HANG_CEILING).count())) == 1;
    }
    // The number of bytes that wait to be read, -1 if it cannot be told.
    // A key typed (written to the master) reaches the terminal's input only
    // once the kernel's worker passes it on, late on a busy machine, and
    // FIONREAD does not wait for that: it tells 0 while the key is on its
    // way. A look for input has the kernel pass on first what is on its
    // way whenever nothing waits yet, so 0 here is 0 with all typed come;
    // a larger count may still leave out some, to be waited for.
    int waiting() const
    {
        pollfd input{slave(), POLLIN, 0};
        poll(&input, 1, 0);
        int count = 0;
        return ioctl(slave(), FIONREAD, &count) == 0 ? count : -1;
    }
    // Hangs the terminal up: no reader of it waits any longer.
    void hangUp()
    {
        stopScreen();
        master_.close();
    }

private:
    PtyFds fds_;
    Descriptor master_;
    Descriptor slave_;
    std::thread screenReader_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string screen_;
};

struct Outcome {
    Result result = Result::Error;
    std::string line;
};

// readLine() on its own thread, so that the test types while it waits.
class Reading {
public:
    // `prompt` is written to the terminal as the prompt; `onPrompt` is called
    // right after.
    Reading(TerminalLineReader& reader, Pty& pty, std::string prompt = "",
            std::function<void()> onPrompt = {})
        : pty_(pty), promptShown_(prompted_.get_future()), outcome_(done_.get_future())
    {
        thread_ = std::thread([this, &reader, prompt, onPrompt] {
            Outcome outcome;
            outcome.result = reader.readLine(
                outcome.line,
                [&] {
                    writeAll(pty_.slave(), prompt);
                    if (onPrompt) {
                        onPrompt();
                    }
                    prompted_.set_value();
                },
                prompt);
            done_.set_value(outcome);
        });
    }
    ~Reading()
    {
        if (outcome_.valid()) {
            finish();
        }
    }

    // Whether the prompt came, so that what is typed now is typed at it.
    bool prompted() { return promptShown_.wait_for(test::scaled(HANG_CEILING)) == std::future_status::ready; }

    Outcome finish()
    {
        if (outcome_.wait_for(test::scaled(HANG_CEILING)) != std::future_status::ready) {
            ADD_FAILURE() << "readLine() did not return";
            pty_.hangUp();
        }
        Outcome outcome = outcome_.get();
        thread_.join();
        return outcome;
    }

private:
    Pty& pty_;
    std::promise<void> prompted_;
    std::future<void> promptShown_;
    std::promise<Outcome> done_;
    std::future<Outcome> outcome_;
    std::thread thread_;
};

// The tests' count of the input that waits takes in the keys just typed,
// still on their way to the terminal's input: FIONREAD alone would nearly
// always leave them out.
TEST(TerminalLineReaderTest, TheTestsCountOfWaitingInputTakesInTheKeysJustTyped)
{
    Pty pty;
    ASSERT_TRUE(pty.opened());
    pty.setLineEditing(false);
    for (int key = 0; key < 20; ++key) {
        pty.type("c");
        EXPECT_EQ(pty.waiting(), 1);
        char c = 0;
        ASSERT_EQ(read(pty.slave(), &c, 1), 1);
    }
}

TEST(TerminalLineReaderTest, TellsATerminalFromAPipe)
{
    Pty pty;
    ASSERT_TRUE(pty.opened());
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const Descriptor readEnd(pipeFds[0]);
    const Descriptor writeEnd(pipeFds[1]);
    EXPECT_TRUE(TerminalLineReader::isTerminal(pty.slave()));
    EXPECT_FALSE(TerminalLineReader::isTerminal(readEnd.get()));
}

struct TypedCase {
    const char* name;
    std::string typed;
    Result result;
    std::string line;
    tcflag_t inputModes = 0;  // set on the terminal besides the usual ones
};

TEST(TerminalLineReaderTest, ReadsWhatIsTypedAtThePromptAndPutsTheSettingsBack)
{
    const std::string longLine(10000, 'x');
    const TypedCase cases[] = {
        {"a line longer than the terminal keeps", longLine + "\n", Result::Line, longLine},
        {"a long line erased back by two", longLine + "\x7f\x7f\n", Result::Line, longLine.substr(0, 9998)},
        {"erase", "ram reaf\x7f" "d\n", Result::Line, "ram read"},
        {"word erase", "ram wrong\x17read\n", Result::Line, "ram read"},
        {"kill", "fw flash\x15ram read\n", Result::Line, "ram read"},
        {"a newline typed after literal next", "a\x16\nb\n", Result::Line, "a\nb"},
        {"Return, and Return typed after literal next", "a\x16\rb\r", Result::Line, "a\rb"},
        // Mapped to a Return, a newline goes into the line; Return still ends it.
        {"a newline with INLCR", "a\nb\r", Result::Line, "a\rb", INLCR},
        {"end of input", "\x04", Result::End, ""},
        {"the end-of-input key on a line begun", "ab\x04" "c\n", Result::Line, "abc"},
    };
    for (const TypedCase& test : cases) {
        SCOPED_TRACE(test.name);
        Pty pty;
        ASSERT_TRUE(pty.opened());
        pty.startScreen();
        termios before = settingsOf(pty.slave());
        before.c_iflag |= test.inputModes;
        ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &before), 0);
        TerminalLineReader reader(pty.slave(), pty.slave());
        termios atPrompt{};
        Reading reading(reader, pty, "> ", [&] { atPrompt = settingsOf(pty.slave()); });
        ASSERT_TRUE(reading.prompted());
        pty.type(test.typed);
        const Outcome outcome = reading.finish();

        EXPECT_STREQ(nameOf(outcome.result), nameOf(test.result));
        EXPECT_EQ(outcome.line.size(), test.line.size());
        EXPECT_EQ(outcome.line, test.line);
        // The prompt comes once the terminal no longer edits lines, nor
        // acts on a key before the reader sees it.
        EXPECT_EQ(atPrompt.c_lflag & (ICANON | ECHO | IEXTEN | ISIG), 0u);
        EXPECT_EQ(atPrompt.c_iflag & (ICRNL | INLCR), 0u);
        expectSameSettings(settingsOf(pty.slave()), before);
    }
}

TEST(TerminalLineReaderTest, LeavesWhatFollowsTheLineForTheNextReader)
{
    Pty pty;
    ASSERT_TRUE(pty.opened());
    pty.setEcho(false);
    TerminalLineReader reader(pty.slave(), pty.slave());
    {
        Reading reading(reader, pty);
        ASSERT_TRUE(reading.prompted());
        // A command line and, in the same paste, the answer to a question
        // that the command asks.
        pty.type("register read -c\nyes\n");
        EXPECT_EQ(reading.finish().line, "register read -c");
    }
    ASSERT_TRUE(pty.readable());
    char answer[16] = {};
    EXPECT_EQ(read(pty.slave(), answer, sizeof answer), 4);
    EXPECT_STREQ(answer, "yes\n");
}

TEST(TerminalLineReaderTest, AHangUpEndsTheInput)
{
    Pty pty;
    ASSERT_TRUE(pty.opened());
    TerminalLineReader reader(pty.slave(), pty.slave());
    Reading reading(reader, pty);
    ASSERT_TRUE(reading.prompted());
    pty.type("ab");
    pty.hangUp();
    EXPECT_STREQ(nameOf(reading.finish().result), nameOf(Result::End));
}

TEST(TerminalLineReaderTest, EchoesOnTheTerminalEvenWhenReadOnlyOpen)
{
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "read-write");
        Pty pty;
        ASSERT_TRUE(pty.opened());
        pty.startScreen();
        const Descriptor readOnlyFd(readOnly ? open(pty.name().c_str(), O_RDONLY | O_NOCTTY) : -1);
        TerminalLineReader reader(readOnly ? readOnlyFd.get() : pty.slave(), pty.slave());
        {
            Reading reading(reader, pty, "> ");
            ASSERT_TRUE(reading.prompted());
            pty.type("ram reaf\x7f" "d\t\x7f\n");
            EXPECT_EQ(reading.finish().line, "ram read");
        }
        EXPECT_EQ(pty.screenUpTo("#"), "> ram reaf\b \bd\t\b\b\b\b\b\b\r\n");
    }
}

TEST(TerminalLineReaderTest, ReadsAnotherTerminalsLinesAsItGivesThemWithoutTouchingIt)
{
    Pty pty(false);
    ASSERT_TRUE(pty.opened());
    pty.startScreen();
    const termios before = settingsOf(pty.slave());
    TerminalLineReader reader(pty.slave(), pty.slave());
    for (const auto& [typed, result, line] : {std::tuple<std::string, Result, std::string>{"ram reaf\x7f" "d\n",
                                                                                          Result::Line, "ram read"},
                                              {"\x04", Result::End, ""}}) {
        termios atPrompt{};
        Reading reading(reader, pty, "> ", [&] { atPrompt = settingsOf(pty.slave()); });
        ASSERT_TRUE(reading.prompted());
        pty.type(typed);
        const Outcome outcome = reading.finish();
        EXPECT_STREQ(nameOf(outcome.result), nameOf(result));
        EXPECT_EQ(outcome.line, line);
        expectSameSettings(atPrompt, before);
    }
    // Edited and shown by the terminal itself.
    EXPECT_EQ(pty.screenUpTo("#"), "> ram reaf\b \bd\r\n> ");
}

// What came before the prompt, while the terminal still edited lines or not.
struct TypeaheadCase {
    const char* name;
    bool lineEditing;            // the terminal's, while it came
    std::string typeahead;       // before readLine()
    std::string typedAtPrompt;   // after the prompt
    Result result;
    std::optional<std::string> line;    // unchecked: what of a cut line the terminal kept
    std::optional<std::string> screen;  // all shown, typeahead's echo and prompt included
    bool promptOnTerminal = true;       // else the prompt goes elsewhere
};

TEST(TerminalLineReaderTest, TakesTypeaheadAsTheTerminalTookIt)
{
    const std::string kept(4095, 'k');
    const std::string longLine(10000, 'x');
    const TypeaheadCase cases[] = {
        {"a line", true, std::string(100, 'a') + "\n", "", Result::Line, std::string(100, 'a'),
         std::string(100, 'a') + "\r\n> "},
        {"a line the terminal may have cut", true, std::string(5000, 'a') + "\n", "", Result::MayHaveBeenCut,
         std::nullopt, std::nullopt},
        {"a line as long as the terminal keeps", true, kept + "\n", "", Result::MayHaveBeenCut, kept,
         std::nullopt},
        {"a line shorter by one", true, kept.substr(1) + "\n", "", Result::Line, kept.substr(1), std::nullopt},
        {"an edited line is not edited again", true, "ab\x7f" "c\x16\x7f\n", "", Result::Line, "ac\x7f",
         "ab\b \bc^\b^?\r\n> "},
        {"end of input", true, "\x04", "", Result::End, "", "> "},
        {"the end-of-input key on a line begun", true, "ab\x04" "cd\n", "", Result::Line, "abcd", std::nullopt},
        {"a line begun is shown again after the prompt", true, "ab", "\x7f" "c\n", Result::Line, "ac",
         "ab> ab\b \bc\r\n"},
        {"a line begun is shown once when the prompt goes elsewhere", true, "ab", "\x7f" "c\n", Result::Line, "ac",
         "ab\b \bc\r\n", false},
        {"a line begun and handed on with the end-of-input key is shown again after the prompt", true, "ab\x04",
         "c\n", Result::Line, "abc", "ab> abc\r\n"},
        {"a NUL byte at the start of a line", true, std::string("\0ab\n", 4), "", Result::Line, std::string("\0ab", 3),
         std::nullopt},
        {"a NUL byte in a line", true, std::string("ab\0cd\n", 6), "", Result::Line, std::string("ab\0cd", 5),
         std::nullopt},
        {"a long line begun that the terminal may have cut", true, std::string(5000, 'a'), "\n",
         Result::MayHaveBeenCut, std::nullopt, std::nullopt},
        {"a terminal that does not edit lines cuts nothing", false, longLine + "\n", "", Result::Line, longLine,
         std::nullopt},
        {"nor edits what it takes", false, "ab\x7f", "c\n", Result::Line, "ac", std::nullopt},
    };
    for (const TypeaheadCase& test : cases) {
        SCOPED_TRACE(test.name);
        Pty pty;
        ASSERT_TRUE(pty.opened());
        pty.startScreen();
        pty.setLineEditing(test.lineEditing);
        const termios before = settingsOf(pty.slave());
        pty.type(test.typeahead);
        // The terminal has taken it all in: a whole line (or Ctrl-D) can be
        // read, what it echoed is shown, or all it holds can be read.
        const bool lineEnded = test.typeahead.back() == '\n' || test.typeahead.back() == '\x04';
        if (test.lineEditing && lineEnded) {
            ASSERT_TRUE(pty.readable());
        } else if (test.lineEditing) {
            ASSERT_TRUE(pty.screenShows(test.typeahead));
        } else {
            const int expected = static_cast<int>(std::min<std::size_t>(test.typeahead.size(), 4095));
            ASSERT_TRUE(eventually([&] { return pty.waiting() >= expected; }));
        }

        TerminalLineReader reader(pty.slave(), test.promptOnTerminal ? pty.slave() : -1);
        {
            Reading reading(reader, pty, test.promptOnTerminal ? "> " : "");
            ASSERT_TRUE(reading.prompted());
            pty.type(test.typedAtPrompt);
            const Outcome outcome = reading.finish();
            EXPECT_STREQ(nameOf(outcome.result), nameOf(test.result));
            if (test.line) {
                EXPECT_EQ(outcome.line.size(), test.line->size());
                EXPECT_EQ(outcome.line, *test.line);
            }
            expectSameSettings(settingsOf(pty.slave()), before);
        }
        if (test.screen) {
            EXPECT_EQ(pty.screenUpTo("#"), *test.screen);
        }
        // The line was read to its end: the next one is read whole.
        Reading next(reader, pty, "> ");
        ASSERT_TRUE(next.prompted());
        pty.type("ram read\n");
        const Outcome outcome = next.finish();
        EXPECT_STREQ(nameOf(outcome.result), nameOf(Result::Line));
        EXPECT_EQ(outcome.line, "ram read");
    }
}

TEST(TerminalLineReaderTest, ReadsAPasteOfSeveralLinesLineByLine)
{
    const std::string longLine = "ram write 0 --data " + std::string(10000, 'f');
    for (const std::string& second : {std::string("ram read"), longLine}) {
        SCOPED_TRACE(second.substr(0, 20));
        Pty pty;
        ASSERT_TRUE(pty.opened());
        pty.startScreen();
        TerminalLineReader reader(pty.slave(), pty.slave());
        {
            // Pasted at the prompt, and taken in by the terminal (all that
            // it holds) before the first line is read.
            const std::string paste = "ram info\n" + second + "\n";
            Reading reading(reader, pty, "> ", [&] {
                pty.type(paste);
                const int held = static_cast<int>(std::min<std::size_t>(paste.size(), 4095));
                EXPECT_TRUE(eventually([&] { return pty.waiting() >= held; }));
            });
            ASSERT_TRUE(reading.prompted());
            EXPECT_EQ(reading.finish().line, "ram info");
        }
        // The rest waits for the next prompt, uncut, and is shown after it.
        Reading reading(reader, pty, "> ");
        ASSERT_TRUE(reading.prompted());
        const Outcome outcome = reading.finish();
        EXPECT_STREQ(nameOf(outcome.result), nameOf(Result::Line));
        EXPECT_EQ(outcome.line.size(), second.size());
        EXPECT_EQ(outcome.line, second);
        const std::string screen = pty.screenUpTo("#");
        EXPECT_EQ(screen.rfind("> " + second + "\r\n"), screen.size() - second.size() - 4) << screen.substr(0, 40);
    }
}

TEST(TerminalLineReaderTest, WhatACommandLeftOfAPasteIsTakenAsTypedWhileItRan)
{
    Pty pty;
    ASSERT_TRUE(pty.opened());
    pty.startScreen();
    TerminalLineReader reader(pty.slave(), pty.slave());
    {
        const std::string paste = "register read -c\nyes\n";
        Reading reading(reader, pty, "> ", [&] {
            pty.type(paste);
            EXPECT_TRUE(eventually([&] { return pty.waiting() >= static_cast<int>(paste.size()); }));
        });
        ASSERT_TRUE(reading.prompted());
        EXPECT_EQ(reading.finish().line, "register read -c");
    }
    // The command reads the rest of the paste, and a line is typed ahead.
    char answer[16] = {};
    EXPECT_EQ(read(pty.slave(), answer, sizeof answer), 4);
    pty.type("ab\n");
    ASSERT_TRUE(pty.readable());

    Reading reading(reader, pty, "> ");
    ASSERT_TRUE(reading.prompted());
    EXPECT_EQ(reading.finish().line, "ab");
    // Shown once, by the terminal, as it was typed.
    EXPECT_EQ(pty.screenUpTo("#"), "> register read -c\r\nab\r\n> ");
}

TEST(TerminalLineReaderTest, TypeaheadEditedBeforeACommandSwitchedLineEditingOffIsTakenAsEdited)
{
    const TypeaheadCase cases[] = {
        {"a long line the terminal may have cut", true, std::string(5000, 'a') + "\n", "", Result::MayHaveBeenCut,
         std::nullopt, std::nullopt},
        // The terminal kept the end-of-input key as a NUL byte.
        {"the end-of-input key on an empty line", true, "\x04", "x\n", Result::End, "", std::nullopt},
        {"the end-of-input key on a line begun", true, "ab\x04" "cd\n", "", Result::Line, "abcd", std::nullopt},
    };
    for (const TypeaheadCase& test : cases) {
        SCOPED_TRACE(test.name);
        Pty pty;
        ASSERT_TRUE(pty.opened());
        pty.startScreen();
        pty.setEcho(false);
        TerminalLineReader reader(pty.slave(), pty.slave());
        {
            Reading reading(reader, pty);
            ASSERT_TRUE(reading.prompted());
            pty.type("shell -- stty -icanon\n");
            EXPECT_EQ(reading.finish().line, "shell -- stty -icanon");
        }
        // The line's command runs; what is typed meanwhile is edited (and a
        // long line cut) by the terminal, which still edits lines, before
        // the command switches that off.
        pty.type(test.typeahead);
        ASSERT_TRUE(pty.readable());
        pty.setLineEditing(false);

        Reading reading(reader, pty);
        ASSERT_TRUE(reading.prompted());
        pty.type(test.typedAtPrompt);
        const Outcome outcome = reading.finish();
        EXPECT_STREQ(nameOf(outcome.result), nameOf(test.result));
        if (test.line) {
            EXPECT_EQ(outcome.line, *test.line);
        }
    }
}

// ---------------------------------------------------------------------------
// Signals, in a process of its own: it reads the terminal in the foreground,
// as kitsh does, and dies or stops of the signal.

// The descriptors the reader is given: the terminal it reads, and where its
// prompt goes (-1: not to the terminal).
struct ReaderFds {
    int input;
    int prompt;
};
// Sets up, in the reading process, how it has its terminal `slave`, whose
// name is `name`.
using Arrangement = std::function<ReaderFds(int slave, const std::string& name)>;

ReaderFds asStarted(int slave, const std::string&)
{
    return {slave, -1};
}

// What the reading process and its session leader tell the test, a line each:
// "P<pid>" at the first prompt, "S" when the reader has stopped, "T" when the
// leader has taken the terminal from it, "=<result> <line>" once readLine()
// returned (the reason instead of the line for an Error). The terminal is
// `pty`, which must not be the test's own.
class ReaderProcess {
public:
    // `setUp` runs in the reading process before readLine(), which it calls
    // in the foreground, or else in the background.
    ReaderProcess(Pty& pty, const std::function<void()>& setUp, bool foreground = true,
                  const Arrangement& arrange = asStarted)
        : pty_(pty)
    {
        int events[2];
        int commands[2];
        if (pipe(events) != 0 || pipe(commands) != 0) {
            return;
        }
        leader_ = fork();
        if (leader_ == 0) {
            close(events[0]);
            close(commands[1]);
            lead(events[1], commands[0], setUp, foreground, arrange);
        }
        close(events[1]);
        close(commands[0]);
        events_.emplace(events[0]);
        commands_.emplace(commands[1]);
    }
    ~ReaderProcess()
    {
        if (leader_ > 0 && !exited_) {
            if (reader_ > 0) {
                kill(reader_, SIGKILL);
            }
            kill(leader_, SIGKILL);
            waitpid(leader_, nullptr, 0);
        }
    }

    bool started() const { return leader_ > 0 && events_ && commands_; }

    // Continues the stopped reader in the foreground or the background, as
    // a shell's fg or bg.
    enum class Resume : char { Foreground = 'f', Background = 'b' };
    void resume(Resume how)
    {
        const char command = static_cast<char>(how);
        EXPECT_EQ(write(commands_->get(), &command, 1), 1);
    }
    pid_t reader() const { return reader_; }

    // Has the leader give the terminal to its own process group while the
    // reader goes on, as a parent may hand it to another job.
    void takeTerminal() { EXPECT_EQ(kill(leader_, SIGUSR1), 0); }

    // The next line told, without its newline; nothing once the processes
    // are gone or after a hang's ceiling.
    std::optional<std::string> next()
    {
        const auto deadline = std::chrono::steady_clock::now() + test::scaled(HANG_CEILING);
        while (true) {
            const std::size_t end = told_.find('\n');
            if (end != std::string::npos) {
                std::string line = told_.substr(0, end);
                told_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd readable{events_->get(), POLLIN, 0};
            if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) != 1) {
                return std::nullopt;
            }
            char buffer[256];
            const ssize_t count = read(events_->get(), buffer, sizeof buffer);
            if (count <= 0) {
                return std::nullopt;
            }
            told_.append(buffer, static_cast<std::size_t>(count));
        }
    }

    bool prompted()
    {
        const std::optional<std::string> told = next();
        if (!told || told->empty() || (*told)[0] != 'P') {
            return false;
        }
        reader_ = static_cast<pid_t>(std::stol(told->substr(1)));
        return true;
    }

    // How the reader ended: its exit status, or 100 + the signal it died of.
    int ended()
    {
        // Both processes gone: the events pipe has no writer left.
        while (next()) {
        }
        int status = 0;
        if (!eventually([&] { return waitpid(leader_, &status, WNOHANG) == leader_; })) {
            ADD_FAILURE() << "the reading process did not end";
            return -1;
        }
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // What the leader's handler of SIGUSR1 needs.
    static inline int leaderTerminal = -1;
    static inline int leaderEvents = -1;

    static void takeTerminalForTheLeader(int)
    {
        if (tcsetpgrp(leaderTerminal, getpgrp()) != 0 || write(leaderEvents, "T\n", 2) != 2) {
            _exit(98);
        }
    }

    // The session leader, as a shell with job control: starts the reader in
    // a process group of its own (one that a stop applies to), in the
    // foreground or not, takes the terminal back when it stops, tells of its
    // stops, and continues it when told.
    [[noreturn]] void lead(int events, int commands, const std::function<void()>& setUp, bool foreground,
                           const Arrangement& arrange)
    {
        const int slave = pty_.slave();
        if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) {
            _exit(90);
        }
        // Gives the terminal away, and takes it, from the background.
        std::signal(SIGTTOU, SIG_IGN);
        leaderTerminal = slave;
        leaderEvents = events;
        struct sigaction take {};
        take.sa_handler = takeTerminalForTheLeader;
        take.sa_flags = SA_RESTART;
        sigemptyset(&take.sa_mask);
        sigaction(SIGUSR1, &take, nullptr);
        int go[2];
        if (pipe(go) != 0) {
            _exit(91);
        }
        const pid_t reader = fork();
        if (reader == 0) {
            close(go[1]);
            setpgid(0, 0);
            char byte;
            if (::read(go[0], &byte, 1) != 1) {
                _exit(92);
            }
            readInChild(events, slave, pty_.name(), setUp, arrange);
        }
        setpgid(reader, reader);
        if ((foreground && tcsetpgrp(slave, reader) != 0) || write(go[1], "g", 1) != 1) {
            _exit(93);
        }
        int status = 0;
        char command = 0;
        while (true) {
            const pid_t waited = waitpid(reader, &status, WUNTRACED);
            if (waited < 0 && errno == EINTR) {
                continue;
            }
            if (waited != reader || !WIFSTOPPED(status)) {
                break;
            }
            if (tcsetpgrp(slave, getpgrp()) != 0 || write(events, "S\n", 2) != 2) {
                _exit(94);
            }
            if (::read(commands, &command, 1) != 1 || (command == 'f' && tcsetpgrp(slave, reader) != 0)) {
                _exit(97);
            }
            kill(-reader, SIGCONT);
        }
        _exit(WIFSIGNALED(status) ? 100 + WTERMSIG(status) : WEXITSTATUS(status));
    }

    [[noreturn]] static void readInChild(int events, int slave, const std::string& name,
                                         const std::function<void()>& setUp, const Arrangement& arrange)
    {
        // A quit leaves no core behind.
        prctl(PR_SET_DUMPABLE, 0);
        // As for a program started in the foreground, whatever started the
        // test: a shell starts a job in the background with SIGINT and
        // SIGQUIT ignored.
        for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1}) {
            std::signal(signal, SIG_DFL);
        }
        setUp();
        const ReaderFds fds = arrange(slave, name);
        TerminalLineReader reader(fds.input, fds.prompt);
        std::string line;
        const std::string prompt = fds.prompt >= 0 ? "> " : "";
        bool toldOfThePrompt = false;
        const Result result = reader.readLine(
            line,
            [events, &fds, &prompt, &toldOfThePrompt] {
                const std::string told = "P" + std::to_string(getpid()) + "\n";
                if (fds.prompt >= 0 && ::write(fds.prompt, prompt.data(), prompt.size()) < 0) {
                    _exit(95);
                }
                // Once: a prompt shown again after a stop is seen on the screen.
                if (!std::exchange(toldOfThePrompt, true) && ::write(events, told.data(), told.size()) < 0) {
                    _exit(95);
                }
            },
            prompt);
        const std::string said = result == Result::Error ? std::strerror(errno) : line;
        const std::string told = std::string("=") + nameOf(result) + " " + said + "\n";
        _exit(::write(events, told.data(), told.size()) < 0 ? 96 : 0);
    }

    Pty& pty_;
    pid_t leader_ = -1;
    pid_t reader_ = -1;
    bool exited_ = false;
    std::optional<Descriptor> events_;
    std::optional<Descriptor> commands_;
    std::string told_;
};

// A reader in a process of its own (ReaderProcess), on a terminal of its own.
// Its terminal has `localModes` set besides the usual ones.
struct ReaderOnATerminal {
    explicit ReaderOnATerminal(const std::function<void()>& setUp = [] {}, bool foreground = true,
                               tcflag_t localModes = 0, const Arrangement& arrange = asStarted)
        : before(withLocalModes(pty, localModes)), process(pty, setUp, foreground, arrange)
    {
        pty.startScreen();
    }

    static termios withLocalModes(Pty& pty, tcflag_t localModes)
    {
        termios settings = settingsOf(pty.slave());
        settings.c_lflag |= localModes;
        EXPECT_EQ(tcsetattr(pty.slave(), TCSANOW, &settings), 0);
        return settings;
    }

    // Whether the reader shows its prompt; `typed` is typed at it, and
    // `shown` then shows.
    bool prompted(const std::string& typed = "", const std::string& shown = "")
    {
        if (!pty.opened() || !process.started() || !process.prompted()) {
            return false;
        }
        pty.type(typed);
        return shown.empty() || pty.screenShows(shown);
    }

    void expectSettingsAsBefore() { expectSameSettings(settingsOf(pty.slave()), before); }

    Pty pty{false};
    const termios before;
    ReaderProcess process;
};

// Whether the sanitizers catch SIGSEGV themselves (and end with SIGABRT).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

struct SignalCase {
    const char* name;
    std::function<void(Pty&, pid_t reader)> send;
    int signal;
    std::string shown;  // on the screen, once the reader died
};

TEST(TerminalLineReaderSignalTest, ASignalThatEndsTheProgramPutsTheSettingsBackFirst)
{
    const auto killed = [](int signal) { return [signal](Pty&, pid_t reader) { kill(reader, signal); }; };
    const auto typed = [](std::string key) { return [key](Pty& pty, pid_t) { pty.type(key); }; };
    std::vector<SignalCase> cases = {
        {"SIGTERM", killed(SIGTERM), SIGTERM, ""},
        {"SIGHUP", killed(SIGHUP), SIGHUP, ""},
        {"SIGINT", killed(SIGINT), SIGINT, ""},
        {"SIGUSR1", killed(SIGUSR1), SIGUSR1, ""},
        {"SIGALRM", killed(SIGALRM), SIGALRM, ""},
        {"SIGABRT, as a crash", killed(SIGABRT), SIGABRT, ""},
        {"the first real-time signal", killed(SIGRTMIN), SIGRTMIN, ""},
        {"the last real-time signal", killed(SIGRTMAX), SIGRTMAX, ""},
        {"Ctrl-C", typed("\x03"), SIGINT, "^C"},
        {"Ctrl-\\", typed("\x1c"), SIGQUIT, "^\\"},
    };
    if (!SANITIZED) {
        cases.push_back({"SIGSEGV, as a crash", killed(SIGSEGV), SIGSEGV, ""});
    }
    for (const SignalCase& test : cases) {
        SCOPED_TRACE(test.name);
        ReaderOnATerminal reader;
        ASSERT_TRUE(reader.prompted("ab", "ab"));
        test.send(reader.pty, reader.process.reader());
        EXPECT_EQ(reader.process.ended(), 100 + test.signal);
        reader.expectSettingsAsBefore();
        EXPECT_EQ(reader.pty.screenUpTo("#"), "ab" + test.shown);
    }
}

TEST(TerminalLineReaderSignalTest, LiteralNextTakesASignalKeyAnOutputKeyOrReturnAsItsByte)
{
    for (const std::string key : {"\x03", "\x1c", "\x1a", "\r", "\x13", "\x11"}) {
        SCOPED_TRACE(static_cast<int>(key[0]));
        ReaderOnATerminal reader;
        ASSERT_TRUE(reader.prompted("a\x16" + key + "b\r"));
        EXPECT_EQ(reader.process.next(), "=Line a" + key + "b");
        EXPECT_EQ(reader.process.ended(), 0);
    }
}

// Whether the terminal's output is stopped: a pseudo-terminal takes nothing
// then. It takes nothing either while another write to it is under way, so
// a stop is only told apart once nothing else is written (see
// outputStoppedByTheReader()).
bool outputStopped(const Pty& pty)
{
    pollfd writable{pty.slave(), POLLOUT, 0};
    return poll(&writable, 1, 0) == 0;
}

// Whether all that was typed has reached the terminal and been read from it.
bool inputTaken(const Pty& pty)
{
    return pty.waiting() == 0;
}

// Whether the reader has read all that was typed, its stop key last, and
// stopped the output. Until it has read all, it may be writing the echo of
// the first keys it read, and the output looks stopped meanwhile; once it
// has read the stop key, it writes nothing before it stops the output.
bool outputStoppedByTheReader(const Pty& pty)
{
    return inputTaken(pty) && outputStopped(pty);
}

// The terminal's output stopped from elsewhere (tcflow), as another program
// may stop it: a write to it waits. It goes on again when this goes, also
// when a check on the way fails and returns at once, so that the reader is
// not left waiting, and the checks after the failure not left to their
// ceilings.
class OutputStoppedFromElsewhere {
public:
    explicit OutputStoppedFromElsewhere(const Pty& pty) : pty_(pty), stopped_(tcflow(pty.slave(), TCOOFF) == 0) {}
    ~OutputStoppedFromElsewhere()
    {
        if (stopped_) {
            EXPECT_EQ(tcflow(pty_.slave(), TCOON), 0) << std::strerror(errno);
        }
    }
    OutputStoppedFromElsewhere(const OutputStoppedFromElsewhere&) = delete;
    OutputStoppedFromElsewhere& operator=(const OutputStoppedFromElsewhere&) = delete;

    bool stopped() const { return stopped_; }

private:
    const Pty& pty_;
    const bool stopped_;
};

struct OutputKeysCase {
    const char* name;
    std::string stopping;                             // typed first; the output stops
    std::function<void(ReaderOnATerminal&)> then;  // once it has
    std::string told;                                 // by the reader, once done
    int ended;
};

TEST(TerminalLineReaderSignalTest, TheOutputKeysStopAndStartTheOutputAsTheTerminalsOwn)
{
    const auto typed = [](std::string keys) { return [keys](ReaderOnATerminal& reader) { reader.pty.type(keys); }; };
    const OutputKeysCase cases[] = {
        // The echo held back shows once the output goes on, before Enter:
        // the terminal takes the start key itself, so that no key comes to
        // read.
        {"started at the prompt", "a\x13",
         [](ReaderOnATerminal& reader) {
             reader.pty.type("b");
             ASSERT_TRUE(eventually([&] { return inputTaken(reader.pty); }));
             reader.pty.type("\x11");
             EXPECT_TRUE(reader.pty.screenShows("ab"));
             reader.pty.type("\n");
         },
         "=Line ab", 0},
        // The stop is the terminal's own: its start key ends it after the
        // line too, and the echo waits for it.
        {"started once the line is read", "a\x13\n", typed("\x11"), "=Line a", 0},
        // As the terminal's own, a signal key starts the output.
        {"started by a signal key", "a\x13", typed("\x03"), "", 100 + SIGINT},
        // Taken back after a stop no handler saw, with the settings it left
        // (its stop key's still on) as its own.
        {"stopped by SIGSTOP, then continued", "a\x13",
         [](ReaderOnATerminal& reader) {
             kill(reader.process.reader(), SIGSTOP);
             ASSERT_EQ(reader.process.next(), "S");
             reader.process.resume(ReaderProcess::Resume::Foreground);
             reader.pty.type("b\n");
         },
         "=Line ab", 0},
    };
    for (const OutputKeysCase& test : cases) {
        SCOPED_TRACE(test.name);
        ReaderOnATerminal reader;
        ASSERT_TRUE(reader.prompted(test.stopping));
        ASSERT_TRUE(eventually([&] { return outputStoppedByTheReader(reader.pty); }));
        test.then(reader);
        if (!test.told.empty()) {
            EXPECT_EQ(reader.process.next(), test.told);
        }
        EXPECT_EQ(reader.process.ended(), test.ended);
        EXPECT_FALSE(outputStopped(reader.pty));
        reader.expectSettingsAsBefore();
    }
    // Stopped and started again before the reader sees either key.
    ReaderOnATerminal reader;
    ASSERT_TRUE(reader.prompted("a\x13" "b\x11" "c\n"));
    EXPECT_EQ(reader.process.next(), "=Line abc");
    EXPECT_EQ(reader.process.ended(), 0);
    EXPECT_FALSE(outputStopped(reader.pty));
}

// The state letter of a process ('S' asleep, 'R' running), or '?'.
char processState(pid_t pid)
{
    FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (stat == nullptr) {
        return '?';
    }
    char text[512] = {};
    const std::size_t size = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    const char* end = std::strrchr(text, ')');
    return end != nullptr && end + 2 < text + size ? end[2] : '?';
}

// Waiting for a key costs nothing: the reader sleeps until one comes, while
// the output goes, while it is stopped, and once it goes on again.
TEST(TerminalLineReaderSignalTest, TheReaderSleepsWhileNothingIsTyped)
{
    ReaderOnATerminal reader;
    ASSERT_TRUE(reader.prompted("a", "a"));
    const auto asleep = [&] { return processState(reader.process.reader()) == 'S'; };
    EXPECT_TRUE(eventually(asleep));
    reader.pty.type("\x13");
    ASSERT_TRUE(eventually([&] { return outputStoppedByTheReader(reader.pty); }));
    EXPECT_TRUE(eventually(asleep));
    reader.pty.type("\x11");
    ASSERT_TRUE(eventually([&] { return !outputStopped(reader.pty); }));
    EXPECT_TRUE(eventually(asleep));
    reader.pty.type("\n");
    EXPECT_EQ(reader.process.next(), "=Line a");
    EXPECT_EQ(reader.process.ended(), 0);
}

TEST(TerminalLineReaderSignalTest, AnIgnoredHangUpStaysIgnored)
{
    ReaderOnATerminal reader([] { signal(SIGHUP, SIG_IGN); });
    ASSERT_TRUE(reader.prompted());
    kill(reader.process.reader(), SIGHUP);
    reader.pty.type("\x04");
    EXPECT_EQ(reader.process.next(), "=End ");
    EXPECT_EQ(reader.process.ended(), 0);
    reader.expectSettingsAsBefore();
}

struct StopCase {
    const char* name;
    tcflag_t localModes;  // set on the terminal besides the usual ones
    std::function<void(Pty&, pid_t reader)> stop;
    bool putBack;         // the settings are put back before it stops
    std::string shown;    // on the screen once stopped
    // The settings while stopped, as the shell leaves them, from those before.
    std::function<termios(termios)> whileStopped;
    std::string typed;       // once it goes on
    std::string line;
    std::string shownAfter;  // on the screen from the stop to the line's end
    // What else happens to the terminal while the reader is stopped.
    std::function<void(Pty&)> meanwhile = [](Pty&) {};
    Arrangement arrange = asStarted;
    bool hidesDevTty = false;  // the arrangement needs a view of the files of its own
};

// Drops every capability of this process: root or not, it then opens a file
// only as the file's mode lets its owner.
void dropCapabilities()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capset, &header, none) != 0) {
        _exit(88);
    }
}

// Puts something else than the controlling terminal at /dev/tty, in this
// process's own view of the files, as where its /dev has no such device.
// False where the system lets it have no view of its own.
bool hideDevTty()
{
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return false;
    }
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("/dev/null", "/dev/tty", nullptr, MS_BIND, nullptr) == 0;
}

bool devTtyCanBeHidden()
{
    static const bool can = [] {
        const pid_t child = fork();
        if (child == 0) {
            _exit(hideDevTty() ? 0 : 1);
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return can;
}

// The terminal's name refused, as another user's terminal is.
ReaderFds nameRefused(int slave, const std::string&)
{
    if (fchmod(slave, 0) != 0) {
        _exit(87);
    }
    dropCapabilities();
    return {slave, -1};
}

// Neither its name nor /dev/tty opens: only the description it was given
// (and shares with its shell) can be read.
ReaderFds nothingOpensAgain(int slave, const std::string& name)
{
    if (!hideDevTty()) {
        _exit(86);
    }
    return nameRefused(slave, name);
}

// As `kitsh < /dev/tty`, its prompt on the terminal as it was given.
ReaderFds throughDevTty(int slave, const std::string&)
{
    const int input = open("/dev/tty", O_RDONLY);
    if (input < 0) {
        _exit(85);
    }
    return {input, slave};
}

// A read-only description, its prompt on the terminal as it was given.
ReaderFds readOnlyAndNothingOpensAgain(int slave, const std::string& name)
{
    const int input = open(name.c_str(), O_RDONLY | O_NOCTTY);
    if (input < 0) {
        _exit(85);
    }
    nothingOpensAgain(slave, name);
    return {input, slave};
}

// Whether the description of the terminal that the reader was given, and
// shares with its shell, is left not to wait.
bool leftNonBlocking(const Pty& pty)
{
    return (fcntl(pty.slave(), F_GETFL) & O_NONBLOCK) != 0;
}

TEST(TerminalLineReaderSignalTest, AfterAStopTheReaderTakesTheTerminalBackAndShowsTheLineAgain)
{
    const auto typed = [](std::string key) { return [key](Pty& pty, pid_t) { pty.type(key); }; };
    const auto killed = [](int signal) { return [signal](Pty&, pid_t reader) { kill(reader, signal); }; };
    const auto asBefore = [](termios settings) { return settings; };
    const auto ctrlZWithAKey = [](Pty& pty, pid_t) {
        const OutputStoppedFromElsewhere stopped(pty);
        ASSERT_TRUE(stopped.stopped());
        pty.type("c");
        ASSERT_TRUE(eventually([&] { return inputTaken(pty); }));
        pty.type("\x1a" "d");
        ASSERT_TRUE(eventually([&] { return pty.waiting() == 2; }));
    };  // the output goes on
    const auto shellTakesTheKey = [](Pty& pty) { ASSERT_EQ(tcflush(pty.slave(), TCIFLUSH), 0); };
    const StopCase cases[] = {
        // As the terminal's own Ctrl-Z, the key drops the line typed so far,
        // unless the terminal keeps it.
        {"Ctrl-Z", 0, typed("\x1a"), true, "ab^Z", asBefore, "c\n", "c", "\r\nc\r\n"},
        {"Ctrl-Z with NOFLSH", NOFLSH, typed("\x1a"), true, "ab^Z", asBefore, "c\n", "abc", "\r\nabc\r\n"},
        {"SIGTTIN", 0, killed(SIGTTIN), true, "ab", asBefore, "c\n", "abc", "\r\nabc\r\n"},
        {"SIGTTOU", 0, killed(SIGTTOU), true, "ab", asBefore, "c\n", "abc", "\r\nabc\r\n"},
        // Ctrl-Z and the key after it are seen waiting together (while the
        // echo before them waits for an output stopped from elsewhere), and
        // the shell takes that key while the reader is stopped: the reader
        // goes on by taking the terminal back, not by reading under the
        // shell's settings, whatever description of the terminal it reads.
        {"Ctrl-Z, and a key seen with it that the shell takes meanwhile", NOFLSH, ctrlZWithAKey, true, "abc^Z",
         asBefore, "e\n", "abce", "\r\nabce\r\n", shellTakesTheKey},
        {"Ctrl-Z, and a key seen with it, at a terminal whose name it may not open", NOFLSH, ctrlZWithAKey, true,
         "abc^Z", asBefore, "e\n", "abce", "\r\nabce\r\n", shellTakesTheKey, nameRefused},
        {"Ctrl-Z, and a key seen with it, at a terminal it cannot open again", NOFLSH, ctrlZWithAKey, true,
         "abc^Z", asBefore, "e\n", "abce", "\r\nabce\r\n", shellTakesTheKey, nothingOpensAgain, true},
        // Read as /dev/tty while the prompt goes to the terminal by its own
        // name: one terminal, so the prompt shows again.
        {"SIGTTIN, reading /dev/tty", 0, killed(SIGTTIN), true, "> ab", asBefore, "c\n", "abc",
         "\r\n> abc\r\n", [](Pty&) {}, throughDevTty},
        // Echoed where the prompt goes.
        {"Ctrl-Z, and a key seen with it, reading a read-only terminal it cannot open again", NOFLSH,
         ctrlZWithAKey, true, "> abc^Z", asBefore, "e\n", "abce", "\r\n> abce\r\n", shellTakesTheKey,
         readOnlyAndNothingOpensAgain, true},
        // The echo held back for a stopped output is written before the
        // prompt and the line are shown again.
        {"SIGTSTP while an echo waits for the output",
         0,
         [](Pty& pty, pid_t reader) {
             pty.type("\x13");
             ASSERT_TRUE(eventually([&] { return outputStoppedByTheReader(pty); }));
             pty.type("c");
             ASSERT_TRUE(eventually([&] { return inputTaken(pty); }));
             kill(reader, SIGTSTP);
         },
         true, "ab", asBefore, "d\n", "abcd", "c\r\nabcd\r\n",
         [](Pty& pty) {
             pty.type("\x11");
             ASSERT_TRUE(eventually([&] { return !outputStopped(pty); }));
         }},
        // No handler sees it; the shell puts its own settings back meanwhile.
        {"SIGSTOP", 0, killed(SIGSTOP), false, "ab", asBefore, "c\n", "abc", "\r\nabc\r\n"},
        {"Ctrl-Z, then the signal keys switched off",
         0,
         typed("\x1a"),
         true,
         "ab^Z",
         [](termios settings) {
             settings.c_lflag &= ~static_cast<tcflag_t>(ISIG);
             return settings;
         },
         "a\x03" "b\n",
         "a\x03" "b",
         "\r\na^Cb\r\n"},
    };
    for (const StopCase& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.hidesDevTty && !devTtyCanBeHidden()) {
            std::printf("[  SKIPPED ] %s: no process may have a view of the files of its own here\n", test.name);
            continue;
        }
        ReaderOnATerminal reader([] {}, true, test.localModes, test.arrange);
        ASSERT_TRUE(reader.prompted("ab", "ab"));

        test.stop(reader.pty, reader.process.reader());
        ASSERT_EQ(reader.process.next(), "S");
        if (test.putBack) {
            reader.expectSettingsAsBefore();
        }
        EXPECT_FALSE(leftNonBlocking(reader.pty));
        test.meanwhile(reader.pty);
        EXPECT_EQ(reader.pty.screenUpTo("#"), test.shown);
        const termios whileStopped = test.whileStopped(reader.before);
        ASSERT_EQ(tcsetattr(reader.pty.slave(), TCSANOW, &whileStopped), 0);

        reader.process.resume(ReaderProcess::Resume::Foreground);
        ASSERT_TRUE(eventually([&] { return (settingsOf(reader.pty.slave()).c_lflag & ICANON) == 0; }));
        reader.pty.type(test.typed);
        EXPECT_EQ(reader.process.next(), "=Line " + test.line);
        EXPECT_EQ(reader.process.ended(), 0);
        expectSameSettings(settingsOf(reader.pty.slave()), whileStopped);
        EXPECT_FALSE(leftNonBlocking(reader.pty));
        EXPECT_EQ(reader.pty.screenUpTo("%"), test.shown + "#" + test.shownAfter);
    }
}

struct ContinueCase {
    const char* name;
    int signal;
    // What the shell makes of the settings while the reader is stopped.
    std::function<termios(termios)> whileStopped;  // none: left as they were
    std::string shown;  // on the screen, once the line is read
};

// Keys that come once the reader goes on after a stop are read once it has
// taken the terminal back, even those that come before it waits again:
// here it is held up writing an echo (the output stopped from elsewhere)
// through its stop and continue, until keys typed after the continue have
// come.
TEST(TerminalLineReaderSignalTest, KeysThatComeAfterAContinueAreReadOnceTheTerminalIsTakenBack)
{
    const auto echoOff = [](termios settings) {
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        return settings;
    };
    const ContinueCase cases[] = {
        // The line is shown again before the keys' echo.
        {"SIGSTOP, the settings left as they were", SIGSTOP, {}, "a\r\nab\r\n"},
        // The shell's settings, no echo among them, are the reader's own now.
        {"SIGSTOP, the echo switched off meanwhile", SIGSTOP, echoOff, "a"},
        {"SIGTSTP, the echo switched off meanwhile", SIGTSTP, echoOff, "a"},
    };
    for (const ContinueCase& test : cases) {
        SCOPED_TRACE(test.name);
        ReaderOnATerminal reader;
        ASSERT_TRUE(reader.prompted());
        std::optional<termios> whileStopped;
        {
            const OutputStoppedFromElsewhere stopped(reader.pty);
            ASSERT_TRUE(stopped.stopped());
            reader.pty.type("a");
            ASSERT_TRUE(eventually([&] { return inputTaken(reader.pty); }));
            kill(reader.process.reader(), test.signal);
            ASSERT_EQ(reader.process.next(), "S");
            if (test.whileStopped) {
                whileStopped = test.whileStopped(reader.before);
                ASSERT_EQ(tcsetattr(reader.pty.slave(), TCSANOW, &*whileStopped), 0);
            }
            reader.process.resume(ReaderProcess::Resume::Foreground);
            reader.pty.type("b\n");
            ASSERT_TRUE(eventually([&] { return reader.pty.waiting() == 2; }));
        }  // the output goes on, and the reader with it
        EXPECT_EQ(reader.process.next(), "=Line ab");
        EXPECT_EQ(reader.process.ended(), 0);
        expectSameSettings(settingsOf(reader.pty.slave()), whileStopped.value_or(reader.before));
        EXPECT_EQ(reader.pty.screenUpTo("#"), test.shown);
    }
}

// As a shell's kill of a stopped job: SIGTERM, then SIGCONT, which leaves the
// job in the background.
TEST(TerminalLineReaderSignalTest, AStoppedReaderEndsOfSIGTERMOnceContinuedInTheBackground)
{
    ReaderOnATerminal reader;
    ASSERT_TRUE(reader.prompted("\x1a"));
    ASSERT_EQ(reader.process.next(), "S");
    kill(reader.process.reader(), SIGTERM);
    reader.process.resume(ReaderProcess::Resume::Background);
    EXPECT_EQ(reader.process.ended(), 100 + SIGTERM);
    reader.expectSettingsAsBefore();
}

TEST(TerminalLineReaderSignalTest, InTheBackgroundTheReaderStopsUntilBroughtToTheForeground)
{
    // A parent that ignores SIGTTOU lets a program set the terminal from the
    // background: the reader must not, whatever its parent ignores.
    const std::pair<const char*, std::function<void()>> parents[] = {
        {"a shell's job", [] {}},
        {"SIGTTOU ignored", [] { std::signal(SIGTTOU, SIG_IGN); }},
    };
    for (const auto& [name, setUp] : parents) {
        SCOPED_TRACE(name);
        ReaderOnATerminal reader(setUp, false);
        ASSERT_EQ(reader.process.next(), "S");
        reader.expectSettingsAsBefore();

        reader.process.resume(ReaderProcess::Resume::Background);  // bg: still in the background, it stops again
        ASSERT_EQ(reader.process.next(), "S");
        reader.expectSettingsAsBefore();

        reader.process.resume(ReaderProcess::Resume::Foreground);
        ASSERT_TRUE(reader.prompted("ab\n"));
        EXPECT_EQ(reader.process.next(), "=Line ab");
        EXPECT_EQ(reader.process.ended(), 0);
        reader.expectSettingsAsBefore();
    }
}

// Where the reader cannot stop in the background (SIGTTIN ignored), a read
// from there fails; the terminal keeps the settings that the foreground job
// has, whether it started there or was put there while it read (as a parent
// may hand the terminal to another job).
TEST(TerminalLineReaderSignalTest, WhereItCannotStopInTheBackgroundTheReadFailsAndLeavesTheTerminalAlone)
{
    const auto cannotStop = [] {
        std::signal(SIGTTIN, SIG_IGN);
        std::signal(SIGTTOU, SIG_IGN);
    };
    for (const bool putThereWhileReading : {false, true}) {
        SCOPED_TRACE(putThereWhileReading ? "put there while it reads" : "started there");
        ReaderOnATerminal reader(cannotStop, putThereWhileReading);
        termios foregroundJobs = reader.before;
        if (putThereWhileReading) {
            ASSERT_TRUE(reader.prompted());
            reader.process.takeTerminal();
            ASSERT_EQ(reader.process.next(), "T");
            foregroundJobs.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ASSERT_EQ(tcsetattr(reader.pty.slave(), TCSANOW, &foregroundJobs), 0);
            reader.pty.type("a\n");
        }
        EXPECT_EQ(reader.process.next(), "=Error " + std::string(std::strerror(EIO)));
        EXPECT_EQ(reader.process.ended(), 0);
        expectSameSettings(settingsOf(reader.pty.slave()), foregroundJobs);
    }
}

}  // namespace

// The terminals these tests read are the test's controlling terminal, as the
// prompt's terminal is kitsh's: the tests run in a session of their own,
// which a terminal that goes away (hangs up) does not end.
int main(int argc, char** argv)
{
    if (setsid() < 0) {
        // A process group leader (started by a shell) cannot begin a
        // session; a child of it can.
        const pid_t child = fork();
        if (child < 0) {
            return 1;
        }
        if (child > 0) {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        }
        if (setsid() < 0) {
            return 1;
        }
    }
    std::signal(SIGHUP, SIG_IGN);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
