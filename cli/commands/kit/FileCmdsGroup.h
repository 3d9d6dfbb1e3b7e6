#pragma once

#include <memory>

#include "cli/shell/AbstractCliCommand.h"
#include "cli/shell/BaseCmdsGroup.h"

// The kit's files, configuration files hidden unless all are asked for.
class FileListCmd : public AbstractCliCommand {
public:
    FileListCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override;

private:
    bool all = false;
    JsonOutputFlags jsonOutput;
};

// The "file" group: the kit's file system.
class FileCmdsGroup : public BaseCmdsGroup {
public:
    FileCmdsGroup(CLI::App& parent, std::ostream& out);
    ~FileCmdsGroup() override;

private:
    std::unique_ptr<FileListCmd> listCmd;
};
