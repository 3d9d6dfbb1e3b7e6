#pragma once

#include <memory>
#include <ostream>

#include "cli/shell/BaseCmdsGroup.h"

class GpioGetStatusCmd;

// gpio: the levels of the kit's GPIO pins.
class GpioCmdsGroup : public BaseCmdsGroup {
public:
    GpioCmdsGroup(CLI::App& parent, std::ostream& out);
    ~GpioCmdsGroup() override;

private:
    std::unique_ptr<GpioGetStatusCmd> gpioGetStatusCmd;
};
