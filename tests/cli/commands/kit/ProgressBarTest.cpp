/*
 * Checks how ProgressBar draws and the flash listener built on it. ProgressBar::render depends
 * only on its value and elapsed time. setProgress draws through render to the stream: on a
 * terminal it redraws in place after a carriage return, and otherwise it writes one plain line per
 * new value. A FakeClock's lambda is passed as the time source, so the tests move elapsed time by
 * hand. CliDfuProgressBar is driven through its phases with nextState and updateProgress, and only
 * its programming phase draws the bar.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands/kit/CliDfuProgressBar.h"
#include "cli/commands/kit/ProgressBar.h"
#include "tests/support/HandedOn.h"

using namespace std::chrono_literals;

namespace {

// Shared by the expected lines and flashOptions, so a change here moves both together.
const std::string kPrefix = "Flashing new firmware ";

// The flash bar's line at `percent` after `time`.
std::string bar(int percent, const std::string& time)
{
    // Hashes are the value's share of the 60-cell bar, rounded down: 45% gives 2700 / 100 = 27
    // hashes.
    const int filled = percent * 60 / 100;
    std::string line = kPrefix + "[" + std::string(filled, '#');
    // A bar that is not yet full draws a lead cell and then the remainder, both as dots. So 45%
    // gives 27 hashes and 1 + 32 = 33 dots, while 100% gives 60 hashes and no dots.
    if (filled < 60) {
        line += "." + std::string(60 - filled - 1, '.');
    }
    return line + "] " + std::to_string(percent) + "% [" + time + "]";
}

// A clock the test moves by hand.
struct FakeClock {
    // Starts at the clock's epoch; only differences between readings matter to elapsed time.
    ProgressBar::Clock::time_point time{};
    // The lambda captures this, so the clock must outlive any bar given it, and later changes to
    // time are seen by the bar.
    ProgressBar::Now now()
    {
        return [this] { return time; };
    }
};

// Only the prefix is set; the 60-cell width, the percentage and the elapsed time come from the
// defaults, as the first test shows.
ProgressBar::Options flashOptions()
{
    ProgressBar::Options options;
    options.prefix = kPrefix;
    return options;
}

// render works from its arguments alone and writes nothing to the stream, which the last check
// confirms. 65 s shows as 01m:05s, and 3725 s is 1 h, 2 min and 5 s, so the hour field appears
// only when it is not zero.
TEST(ProgressBarTest, RendersFillLeadRemainderPercentageAndElapsedTime)
{
    std::ostringstream out;
    ProgressBar progress(out, flashOptions(), false);
    EXPECT_EQ(progress.render(0, 0s), kPrefix + "[" + std::string(60, '.') + "] 0% [00m:00s]");
    EXPECT_EQ(progress.render(45, 65s), kPrefix + "[" + std::string(27, '#') + std::string(33, '.') + "] 45% [01m:05s]");
    EXPECT_EQ(progress.render(100, 3725s), kPrefix + "[" + std::string(60, '#') + "] 100% [01h:02m:05s]");
    // Values past the maximum are drawn as the maximum.
    EXPECT_EQ(progress.render(250, 0s), progress.render(100, 0s));

    ProgressBar::Options bare = flashOptions();
    bare.showPercentage = false;
    bare.showElapsedTime = false;
    bare.postfix = "done";
    bare.barWidth = 4;
    // With a width of 4, 50% fills 4 * 50 / 100 = 2 cells, and the postfix takes the place of the
    // percentage and the time.
    EXPECT_EQ(ProgressBar(out, bare, false).render(50, 0s), kPrefix + "[##..] done");
    EXPECT_TRUE(out.str().empty());
}

// Elapsed time counts from the first value, so the 10 s before it are dropped and 2 + 61 = 63 s
// shows as 01m:03s. On a terminal an unchanged value is still redrawn. Reaching 100 ends the line
// with a newline, after which further values and endLine change nothing.
TEST(ProgressBarTest, TerminalRedrawsOneLineInPlaceAndEndsItWhenComplete)
{
    std::ostringstream out;
    FakeClock clock;
    ProgressBar progress(out, flashOptions(), true, clock.now());
    clock.time += 10s;  // before the first value: not counted
    progress.setProgress(0);
    clock.time += 2s;
    progress.setProgress(50);
    progress.setProgress(50);
    clock.time += 61s;
    progress.setProgress(100);
    progress.setProgress(40);  // complete: ignored
    progress.endLine();        // already ended: nothing

    EXPECT_TRUE(progress.isCompleted());
    EXPECT_EQ(out.str(), "\r" + bar(0, "00m:00s") + "\r" + bar(50, "00m:02s") + "\r" + bar(50, "00m:02s") + "\r" +
                             bar(100, "01m:03s") + "\n");
}

// Moving the clock back an hour makes the third drawing four characters shorter than the second,
// since "01h:" is gone, so four spaces follow it to cover what is left on screen. endLine then
// adds the newline once, and the second call adds nothing. At 30% the bar never completes.
TEST(ProgressBarTest, TerminalBlanksWhatALongerDrawingLeftAndEndLineClosesAnOpenBar)
{
    std::ostringstream out;
    FakeClock clock;
    ProgressBar progress(out, flashOptions(), true, clock.now());
    progress.setProgress(10);
    clock.time += 3600s;
    progress.setProgress(20);  // the elapsed time gains "01h:"
    clock.time -= 3600s;       // a shorter drawing: blanks cover the rest
    progress.setProgress(30);
    progress.endLine();
    progress.endLine();

    EXPECT_FALSE(progress.isCompleted());
    EXPECT_EQ(out.str(), "\r" + bar(10, "00m:00s") + "\r" + bar(20, "01h:00m:00s") + "\r" + bar(30, "00m:00s") +
                             "    \n");
}

// Without a terminal no carriage return is written and a repeated value adds no line. endLine
// after 100% adds nothing, because that line has already ended.
TEST(ProgressBarTest, NonTerminalWritesOnePlainLinePerNewValue)
{
    std::ostringstream out;
    FakeClock clock;
    ProgressBar progress(out, flashOptions(), false, clock.now());
    progress.setProgress(0);
    clock.time += 1s;
    progress.setProgress(0);  // same value: no new line
    progress.setProgress(37);
    clock.time += 1s;
    progress.setProgress(100);
    progress.setProgress(100);
    progress.endLine();

    EXPECT_EQ(out.str(), bar(0, "00m:00s") + "\n" + bar(37, "00m:01s") + "\n" + bar(100, "00m:02s") + "\n");
    EXPECT_EQ(out.str().find('\r'), std::string::npos);
}

// --- the flash listener ----------------------------------------------------

TEST(CliDfuProgressBarTest, PrintsPhasesAndDrawsTheBarOnlyWhileProgramming)
{
    // Both output modes run the same sequence; they differ only in the carriage return before each
    // drawing and the line end after a mid-way drawing.
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "log");
        std::ostringstream out;
        FakeClock clock;
        CliDfuProgressBar listener(out, terminal, clock.now());
        // Each nextState moves the phase from waiting to erasing to programming to finished. The
        // erasing message is printed on entering erasing, and the finalising message on entering
        // finished.
        listener.updateProgress(5);  // still waiting: nothing
        listener.nextState();
        listener.updateProgress(6);  // erasing: nothing
        listener.nextState();
        listener.updateProgress(40);
        // Elapsed time starts at the first drawn value, 40, so 4 s later the bar shows 00m:04s.
        clock.time += 4s;
        listener.updateProgress(100);
        listener.nextState();
        listener.updateProgress(100);  // finished: nothing

        const std::string lineStart = terminal ? "\r" : "";
        const std::string lineEnd = terminal ? "" : "\n";
        EXPECT_EQ(out.str(), "Erasing old firmware...\n" + lineStart + bar(40, "00m:00s") + lineEnd + lineStart +
                                 bar(100, "00m:04s") + "\nFinalising upgrade...\n");
        EXPECT_EQ(listener.getState(), DfuToolProgressListener::FINISHED);
        EXPECT_TRUE(listener.getFailureMessage().empty());
    }
}

// Standard output hands text on in whole lines, and a redraw ends no line:
// on a terminal each must still be seen as it is drawn, not all at once when
// the bar ends, or the screen stays still for the whole flash.
TEST(CliDfuProgressBarTest, OnATerminalEachRedrawIsSeenBeforeTheBarEnds)
{
    // handed.writes records each piece the whole-line buffer passes on, so a separate entry per
    // redraw shows that each redraw left the buffer as it was drawn.
    Handed handed;
    WholeLineBuffer buffer(handed.target());
    std::ostream out(&buffer);
    FakeClock clock;
    CliDfuProgressBar listener(out, true, clock.now());
    listener.nextState();
    listener.nextState();
    for (const int percent : {0, 40, 99}) {
        listener.updateProgress(percent);
        EXPECT_EQ(handed.writes.back(), "\r" + bar(percent, "00m:00s"));
    }
    listener.updateProgress(100);
    listener.nextState();
    EXPECT_EQ(handed.writes, (std::vector<std::string>{"Erasing old firmware...\n", "\r" + bar(0, "00m:00s"),
                                                       "\r" + bar(40, "00m:00s"), "\r" + bar(99, "00m:00s"),
                                                       "\r" + bar(100, "00m:00s") + "\n",
                                                       "Finalising upgrade...\n"}));
}

// An empty driver text is replaced by one naming the phase reached, and the programming phase also
// gives the last percentage. The 45 sent while erasing draws nothing, so the 45% in the
// programming case comes from the update after the second nextState.
TEST(CliDfuProgressBarTest, FailureKeepsTheDriversTextOrTellsWhereTheFlashStopped)
{
    struct Case {
        int phases;  // nextState() calls before the failure
        std::string driverText;
        std::string expected;
    };
    const std::vector<Case> cases{
        {0, "No DevKit found in bootloader mode", "No DevKit found in bootloader mode"},
        {0, "", "The flashing tool failed before erasing the old firmware."},
        {1, "", "The flashing tool failed while erasing the old firmware."},
        {2, "", "The flashing tool failed while writing the new firmware, at 45%."},
        {3, "", "The flashing tool failed after writing the new firmware."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::ostringstream out;
        CliDfuProgressBar listener(out, true);
        for (int i = 0; i < c.phases; ++i) {
            listener.nextState();
            listener.updateProgress(45);
        }
        listener.setFailureWithMessage(c.driverText);
        EXPECT_EQ(listener.getFailureMessage(), c.expected);
    }
}

// The failure message goes to getFailureMessage only; the stream gets just the newline that closes
// the open bar.
TEST(CliDfuProgressBarTest, FailureMidwayEndsTheBarsLineOnATerminal)
{
    std::ostringstream out;
    FakeClock clock;
    CliDfuProgressBar listener(out, true, clock.now());
    listener.nextState();
    listener.nextState();
    listener.updateProgress(45);
    listener.setFailureWithMessage("");
    EXPECT_EQ(out.str(), "Erasing old firmware...\n\r" + bar(45, "00m:00s") + "\n");
}

}  // namespace
