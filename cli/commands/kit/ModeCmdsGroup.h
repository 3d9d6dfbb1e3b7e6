#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/shell/AbstractCliCommand.h"
#include "cli/shell/BaseCmdsGroup.h"
#include "client/devkit/DevKitInfo.h"

// A command that reads the kit's information once and prints its modes as
// text, or as JSON with --json / --json-pretty (pretty wins).
class ModeReadCmd : public AbstractCliCommand {
public:
    ModeReadCmd(CLI::App& parent, const std::string& name, const std::string& alias,
                const std::string& description, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

    virtual void printText(std::ostream& out, const DevKitInfo& info) = 0;
    virtual void printJson(std::ostream& out, bool pretty, const DevKitInfo& info) = 0;

private:
    JsonOutputFlags jsonOutput;
};

// `mode list`: the supported modes, the current one marked.
class ModeListCmd : public ModeReadCmd {
public:
    ModeListCmd(CLI::App& parent, std::ostream& out);

protected:
    void printText(std::ostream& out, const DevKitInfo& info) override;
    void printJson(std::ostream& out, bool pretty, const DevKitInfo& info) override;
};

// `mode show`: the current mode.
class ModeShowCmd : public ModeReadCmd {
public:
    ModeShowCmd(CLI::App& parent, std::ostream& out);

protected:
    void printText(std::ostream& out, const DevKitInfo& info) override;
    void printJson(std::ostream& out, bool pretty, const DevKitInfo& info) override;
};

// `mode change MODE`: the kit restarts in MODE; the command waits for it to
// come back and reads the mode back.
class ModeChangeCmd : public AbstractCliCommand {
public:
    ModeChangeCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override {}

private:
    // The MODE argument's numbers; not the modes' wire values.
    enum class ApplicationModeEnumClass : int { Haptic = 0, Audio = 1, Storage = 2, Other = 3 };

    ApplicationModeEnumClass mode = ApplicationModeEnumClass::Haptic;
    std::vector<std::pair<std::string, ApplicationModeEnumClass>> modeNames;
    std::map<ApplicationModeEnumClass, ApplicationMode> modeValues;
};

// `mode`: shows and changes the kit's application mode.
class ModeCmdsGroup : public BaseCmdsGroup {
public:
    ModeCmdsGroup(CLI::App& parent, std::ostream& out);
    ~ModeCmdsGroup() override;

private:
    std::unique_ptr<ModeListCmd> listCmd;
    std::unique_ptr<ModeShowCmd> showCmd;
    std::unique_ptr<ModeChangeCmd> changeCmd;
};
