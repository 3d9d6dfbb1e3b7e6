#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

// A one-line text progress bar:
//   <prefix><start><fill...><lead><remainder...><end> NN% [MMm:SSs] <postfix>
// On a terminal the line is redrawn in place (carriage return) and ended once
// the bar is complete. Elsewhere (a pipe, a log file) every new value is
// written as a line of its own, so the output holds no carriage returns.
class ProgressBar {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    struct Options {
        std::size_t barWidth = 60;
        std::string prefix;
        std::string postfix;
        std::string start = "[";
        std::string end = "]";
        std::string fill = "#";
        std::string lead = ".";
        std::string remainder = ".";
        bool showPercentage = true;
        bool showElapsedTime = true;
        std::size_t maxProgress = 100;
    };

    // `terminal` selects in-place redrawing; `now` is the clock of the
    // elapsed time, which runs from the first value set.
    ProgressBar(std::ostream& out, Options options, bool terminal, Now now = Clock::now);

    // Draws the bar at `value` (clamped to the maximum); the bar is complete
    // at the maximum and ignores later values.
    void setProgress(std::size_t value);
    bool isCompleted() const { return completed; }
    // Ends the line of a bar drawn in place but not completed, so that what
    // follows starts on a line of its own; nothing otherwise.
    void endLine();

    // The bar's text at `value` after `elapsed`, without line control.
    std::string render(std::size_t value, Clock::duration elapsed) const;

private:
    std::ostream& out;
    Options options;
    bool terminal;
    Now now;
    Clock::time_point startTime;
    bool started = false;
    bool completed = false;
    bool lineOpen = false;
    std::size_t lastValue = 0;
    std::size_t lastWidth = 0;
};
