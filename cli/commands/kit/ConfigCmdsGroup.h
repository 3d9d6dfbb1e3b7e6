#pragma once

#include <memory>

#include "cli/shell/AbstractCliCommand.h"
#include "cli/shell/BaseCmdsGroup.h"

// Erases the saved configuration; the kit restarts and is reconnected.
class ResetConfigCliCmd : public AbstractCliCommand {
public:
    ResetConfigCliCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override {}
};

// Saves the current configuration into the kit's persistent memory.
class SaveConfigCliCmd : public AbstractCliCommand {
public:
    SaveConfigCliCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override {}
};

// Reloads the saved configuration, dropping the changes made since.
class UndoConfigCliCmd : public AbstractCliCommand {
public:
    UndoConfigCliCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override {}
};

// The "config" group: the kit's persistent configuration.
class ConfigCmdsGroup : public BaseCmdsGroup {
public:
    ConfigCmdsGroup(CLI::App& parent, std::ostream& out);
    ~ConfigCmdsGroup() override;

private:
    std::unique_ptr<ResetConfigCliCmd> resetCmd;
    std::unique_ptr<SaveConfigCliCmd> saveCmd;
    std::unique_ptr<UndoConfigCliCmd> undoCmd;
};
