#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "cli/shell/AbstractCliCommand.h"
#include "cli/shell/BaseCmdsGroup.h"

// Writes a firmware image into the kit: checks the image's board against the
// kit's and that the image and the flashing tool are in place, reboots the kit
// into its bootloader, runs the flashing tool with a progress bar, reconnects
// and reports the version the kit now runs.
// "-s" flashes a kit that already waits in its bootloader (no kit needed);
// "-d" only reboots the kit into its bootloader.
class FwFlashCmd : public AbstractCliCommand {
public:
    FwFlashCmd(CLI::App& parent, std::ostream& out);
    ~FwFlashCmd() override;

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    CLI::App* modeGroup;
    bool dfuOnly = false;
    bool skipDfu = false;
    bool force = false;
    std::string firmwareFile;
};

// Prints the kit's firmware information as a table or as JSON.
class FwShowCmd : public AbstractCliCommand {
public:
    FwShowCmd(CLI::App& parent, std::ostream& out);
    ~FwShowCmd() override;

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    JsonOutputFlags jsonOutput;
};

// The "fw" group: the kit's firmware.
class FwCmdsGroup : public BaseCmdsGroup {
public:
    FwCmdsGroup(CLI::App& parent, std::ostream& out);
    ~FwCmdsGroup() override;

private:
    std::unique_ptr<FwFlashCmd> flashCmd;
    std::unique_ptr<FwShowCmd> showCmd;
};
