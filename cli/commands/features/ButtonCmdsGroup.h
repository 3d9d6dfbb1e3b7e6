#pragma once

#include <memory>
#include <ostream>

#include "cli/shell/BaseCmdsGroup.h"

class ButtonEnableCmd;
class ButtonDisableCmd;
class ButtonListCmd;

// button: enable, disable and list the kit's haptic buttons. The first
// command run against a kit also starts the decoding of its button events.
class ButtonCmdsGroup : public BaseCmdsGroup {
public:
    ButtonCmdsGroup(CLI::App& parent, std::ostream& out);
    ~ButtonCmdsGroup() override;

private:
    // In help order; destroyed in reverse.
    std::unique_ptr<ButtonEnableCmd> buttonEnableCmd;
    std::unique_ptr<ButtonDisableCmd> buttonDisableCmd;
    std::unique_ptr<ButtonListCmd> buttonListCmd;
};
