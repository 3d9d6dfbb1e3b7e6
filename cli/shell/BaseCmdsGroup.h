#pragma once

#include <string>

#include "cli/shell/AbstractCliCommand.h"

// Base of every command group. A concrete group owns its command objects and
// builds them after this base, passing `*subcommand` as their parent app.
// At most one command of the group runs per line; the group's word typed
// alone prints the group's help (or fails without a kit when the group
// requires one).
class BaseCmdsGroup : public AbstractCliCommand {
public:
    BaseCmdsGroup(CLI::App& parent, const std::string& name, const std::string& description,
                  std::ostream& out, bool requiresDk);

    void execute() override;

    // The parser's help of the group, without its last newline.
    std::string getHelpString() const;

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override {}
};
