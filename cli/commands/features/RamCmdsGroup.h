#pragma once

#include <memory>
#include <ostream>

#include "cli/shell/BaseCmdsGroup.h"

class RamWriteCommand;
class RamReadCommand;

// ram: write and read the RAM of the kit's ICs.
class RamCmdsGroup : public BaseCmdsGroup {
public:
    RamCmdsGroup(CLI::App& parent, std::ostream& out);
    ~RamCmdsGroup() override;

private:
    // In help order; destroyed in reverse.
    std::unique_ptr<RamWriteCommand> ramWriteCommand;
    std::unique_ptr<RamReadCommand> ramReadCommand;
};
