#pragma once

#include <cstdint>
#include <ostream>

#include "cli/commands/features/FeatureOutput.h"
#include "client/controllers/PiezoController.h"

// piezo setRange (s) SLOT CHANNEL MIN MAX: changes the range of one output.
// The kit only takes its table whole, so this reads the table, changes the
// one entry (an output the kit did not list is added) and writes the table
// back, every other entry as the kit reported it. Prints nothing of its own.
class PiezoSetRangeCmd : public AbstractCliCommand {
public:
    PiezoSetRangeCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    // Every value is required, so each line sets all of them.
    void resetOptionsAndFlags() override {}

private:
    PiezoParams params;
    uint8_t slotId = 0;
    uint8_t channelId = 0;
};

// piezo getRange (g): the kit's whole table.
class PiezoGetRangeCmd : public JsonOrTextCmd {
public:
    PiezoGetRangeCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;
};
