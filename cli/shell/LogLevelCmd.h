#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/shell/AbstractCliCommand.h"

namespace CLI {
class Option;
}

// `log-level [LEVEL]`: sets the default logger's level, or shows it when no
// level is given. Levels are words in any case or their numbers, from 0 (off)
// to 6 (trace).
class LogLevelCmd : public AbstractCliCommand {
public:
    enum Level : int32_t { Off = 0, Critical = 1, Err = 2, Warn = 3, Info = 4, Debug = 5, Trace = 6 };

    LogLevelCmd(CLI::App& parent, std::ostream& out);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override { level = Warn; }

private:
    static const std::vector<std::pair<std::string, Level>>& levelWords();
    static const std::string& levelName(Level level);

    Level level = Warn;
    CLI::Option* levelOption = nullptr;
};
