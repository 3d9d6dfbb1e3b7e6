#pragma once

#include <ostream>
#include <string>

#include "cli/shell/AbstractCliCommand.h"
#include "client/controllers/GpioController.h"

// gpio status (s): reads the level of every GPIO pin of the kit with one
// request and prints them as text lines or JSON; with -f the JSON is
// appended to a file instead of printed.
class GpioGetStatusCmd : public AbstractCliCommand {
public:
    GpioGetStatusCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    void printTable(std::ostream& out, GpioController::DkGpioStatus status) const;
    void printJson(std::ostream& out, GpioController::DkGpioStatus& status) const;

    JsonOutputFlags jsonOutput;
    std::string file;
};
