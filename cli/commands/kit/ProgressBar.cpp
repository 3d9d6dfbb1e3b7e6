/*
 * Draws a text progress bar. render() composes one line from the options, a value and an elapsed
 * time. setProgress() clamps the value, times it from its first call, renders it and writes it
 * either in place behind a carriage return or as a line of its own. State kept between calls
 * records the start time, the last value and width drawn, and whether a terminal line is still
 * open, which endLine() closes.
 */
#include "cli/commands/kit/ProgressBar.h"

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <utility>

#include "cli/shell/WholeLineOutput.h"

namespace {

// "MMm:SSs", preceded by "HHh:" from the first hour on.
void writeDuration(std::ostream& out, ProgressBar::Clock::duration elapsed)
{
    // Example: 3725 seconds give 1 hour, 2 minutes and 5 seconds, written "01h:02m:05s"; under an
    // hour only "MMm:SSs" appears. The caller's fill character is saved and restored around the
    // zero padding.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    const auto hours = seconds / 3600;
    const auto minutes = seconds / 60 % 60;
    const char fill = out.fill('0');
    if (hours > 0) {
        out << std::setw(2) << hours << "h:";
    }
    out << std::setw(2) << minutes << "m:" << std::setw(2) << seconds % 60 << 's';
    out.fill(fill);
}

}  // namespace

ProgressBar::ProgressBar(std::ostream& out, Options options, bool terminal, Now now)
    : out(out), options(std::move(options)), terminal(terminal), now(std::move(now))
{
    // A maximum of zero would divide by zero in render(), so it becomes 1.
    this->options.maxProgress = std::max<std::size_t>(this->options.maxProgress, 1);
}

std::string ProgressBar::render(std::size_t value, Clock::duration elapsed) const
{
    value = std::min(value, options.maxProgress);
    std::ostringstream line;
    line << options.prefix << options.start;
    // Example: value 50 of 100 on a 60-wide bar fills cells 0 to 29, puts the lead at 30 and the
    // remainder in 31 to 59. At the maximum all 60 cells are filled and no lead shows.
    const std::size_t filled = value * options.barWidth / options.maxProgress;
    for (std::size_t i = 0; i < options.barWidth; ++i) {
        line << (i < filled ? options.fill : i == filled ? options.lead : options.remainder);
    }
    line << options.end;
    if (options.showPercentage) {
        line << ' ' << value * 100 / options.maxProgress << '%';
    }
    if (options.showElapsedTime) {
        line << " [";
        writeDuration(line, elapsed);
        line << ']';
    }
    if (!options.postfix.empty()) {
        line << ' ' << options.postfix;
    }
    return line.str();
}

void ProgressBar::setProgress(std::size_t value)
{
    if (completed) {
        return;
    }
    value = std::min(value, options.maxProgress);
    const Clock::time_point time = now();
    // The first value always draws, even when it equals the initial lastValue of 0.
    if (!started) {
        started = true;
        startTime = time;
    } else if (!terminal && value == lastValue) {
        // A log gets one line per value, not one per call.
        return;
    }
    lastValue = value;
    completed = value == options.maxProgress;

    std::string line = render(value, time - startTime);
    if (terminal) {
        // Blanks over whatever a longer previous drawing left behind.
        const std::size_t width = line.size();
        // Example: after a 42-character line, a 40-character one gets 2 trailing blanks.
        line.append(lastWidth > width ? lastWidth - width : 0, ' ');
        lastWidth = width;
        out << '\r' << line;
        lineOpen = !completed;
        if (completed) {
            out << '\n';
        }
    } else {
        out << line << '\n';
    }
    // A line redrawn in place is seen as it is drawn.
    pushOutPartialLine(out);
}

void ProgressBar::endLine()
{
    if (lineOpen) {
        out << '\n';
        out.flush();
        lineOpen = false;
    }
}
