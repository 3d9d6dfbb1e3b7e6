/*
 * Reports firmware flashing on a stream. It announces the erase and finish steps on state changes
 * and draws a progress bar only while programming. On failure it stores a message, or, when the
 * caller gives none, its own description of where the flashing stopped.
 */
#include "cli/commands/kit/CliDfuProgressBar.h"

#include <string>
#include <utility>

#include "cli/shell/Terminal.h"

namespace {

ProgressBar::Options flashBarOptions()
{
    ProgressBar::Options options;
    options.prefix = "Flashing new firmware ";
    return options;
}

}  // namespace

// The bar's terminal mode follows whether `out` is a terminal.
CliDfuProgressBar::CliDfuProgressBar(std::ostream& out) : CliDfuProgressBar(out, isTerminalStream(out))
{
}

CliDfuProgressBar::CliDfuProgressBar(std::ostream& out, bool terminal, ProgressBar::Now now)
    : out(&out), progressBar(out, flashBarOptions(), terminal, std::move(now))
{
}

void CliDfuProgressBar::updateProgress(uint8_t percentage)
{
    // Updates outside PROGRAMMING are ignored, so lastPercentage holds the last percentage seen
    // while programming.
    if (state != PROGRAMMING) {
        return;
    }
    lastPercentage = percentage;
    progressBar.setProgress(percentage);
}

void CliDfuProgressBar::setFailureWithMessage(const std::string& message)
{
    progressBar.endLine();
    // Example: an empty message while programming at 42% stores "...while writing the new
    // firmware, at 42%.".
    failureMessage = message.empty() ? describeStop() : message;
}

void CliDfuProgressBar::stateChanged(State, State after)
{
    if (after == ERASING) {
        *out << "Erasing old firmware..." << std::endl;
    } else if (after == FINISHED) {
        // The bar's line is ended before the finishing message is written.
        progressBar.endLine();
        *out << "Finalising upgrade..." << std::endl;
    }
}

std::string CliDfuProgressBar::describeStop() const
{
    switch (state) {
    case WAITING:
        return "The flashing tool failed before erasing the old firmware.";
    case ERASING:
        return "The flashing tool failed while erasing the old firmware.";
    case PROGRAMMING:
        return "The flashing tool failed while writing the new firmware, at " + std::to_string(lastPercentage) +
               "%.";
    case FINISHED:
        // FINISHED, and any state not listed, falls through to the message after the switch.
        break;
    }
    return "The flashing tool failed after writing the new firmware.";
}
