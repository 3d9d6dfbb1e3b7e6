#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "cli/shell/AbstractCliCommand.h"

// A button command whose one value is a button id. The positional is named
// and described as a slot ID, as users of the tool know it, but the kit
// takes it as the button's id.
class ButtonIdCmd : public AbstractCliCommand {
protected:
    ButtonIdCmd(CLI::App& parent, std::ostream& out, const std::string& name, const std::string& alias,
                const std::string& description);

    void resetOptionsAndFlags() override;

    uint8_t slotId = 0;
};

// button enable (e) <id>: enables one haptic button. Prints nothing of its own.
class ButtonEnableCmd : public ButtonIdCmd {
public:
    ButtonEnableCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
};

// button disable (d) <id>: disables one haptic button. Prints nothing of its own.
class ButtonDisableCmd : public ButtonIdCmd {
public:
    ButtonDisableCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
};

// button list (l): the kit's buttons as a table or JSON.
class ButtonListCmd : public AbstractCliCommand {
public:
    ButtonListCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    JsonOutputFlags jsonOutput;
};
