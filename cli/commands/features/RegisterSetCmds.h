#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "cli/shell/AbstractCliCommand.h"

namespace CLI {
class Option;
}

// register write (w): writes one register of a slot's IC and, given
// --persistent-mask, also has the kit persist the value with that mask so that
// it is written back into the IC after a restart (the mask 0 clears the
// persisted value). Prints nothing of its own.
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
    CLI::Option* persistentMaskOption = nullptr;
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
