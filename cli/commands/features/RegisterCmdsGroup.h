#pragma once

#include <memory>
#include <ostream>

#include "cli/shell/BaseCmdsGroup.h"

class RegisterGetCmd;
class RegisterSetCmd;
class RegisterSetPollingCmd;

// register: read, write and poll the registers of the kit's ICs.
class RegisterCmdsGroup : public BaseCmdsGroup {
public:
    RegisterCmdsGroup(CLI::App& parent, std::ostream& out);
    ~RegisterCmdsGroup() override;

private:
    // In help order; destroyed in reverse.
    std::unique_ptr<RegisterGetCmd> registerGetCmd;
    std::unique_ptr<RegisterSetCmd> registerSetCmd;
    std::unique_ptr<RegisterSetPollingCmd> registerSetPollingCmd;
};
