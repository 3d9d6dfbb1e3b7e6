#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "cli/commands/kit/ProgressBar.h"
#include "client/devkit/DfuTool.h"

// Shows a firmware flash on the command's output: the erasing and finalising
// phases as lines, the programming phase as a progress bar. Its calls come
// from the flashing tool's output reader thread while the command waits.
class CliDfuProgressBar : public DfuToolProgressListener {
public:
    // Draws in place when `out` is a terminal.
    explicit CliDfuProgressBar(std::ostream& out);
    CliDfuProgressBar(std::ostream& out, bool terminal, ProgressBar::Now now = ProgressBar::Clock::now);

    void updateProgress(uint8_t percentage) override;
    // Keeps the driver's text; when it has none, a sentence that tells how far
    // the flash got, so a failure is never reported without a word.
    void setFailureWithMessage(const std::string& message) override;
    void stateChanged(State before, State after) override;

    const std::string& getFailureMessage() const { return failureMessage; }

private:
    std::string describeStop() const;

    std::ostream* out;
    ProgressBar progressBar;
    std::string failureMessage;
    uint8_t lastPercentage = 0;
};
