#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "cli/shell/AbstractCliCommand.h"

// register write (w): writes one register of a slot's IC and, given a
// non-zero --persistent-mask, also has the kit persist the value so that it
// is written back into the IC after a restart. Prints nothing of its own.
class RegisterSetCmd : public AbstractCliCommand {
public:
    RegisterSetCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    uint8_t slotId = 0;
    uint8_t reg = 0;
    uint16_t value = 0;
    uint16_t persistentMask = 0;
};

// register poll: sets the kit's list of polled registers of a slot.
class RegisterSetPollingCmd : public AbstractCliCommand {
public:
    RegisterSetPollingCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    uint8_t slotId = 0;
    std::vector<uint8_t> registers;
};
