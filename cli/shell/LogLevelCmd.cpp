/*
 * Lets the shell set or show spdlog's global level, converting between the command's numbering (0
 * off to 6 trace) and the library's reversed one. One table of words feeds both the parser's
 * word-to-level transform and the printed names.
 */
#include "cli/shell/LogLevelCmd.h"

#include <CLI/CLI.hpp>
#include <spdlog/spdlog.h>

namespace {

// The logging library counts the other way round: its trace is 0, its off 6.
spdlog::level::level_enum toLibraryLevel(LogLevelCmd::Level level)
{
    // Subtracting from Trace reverses the order: Warn 3 gives 6 - 3 = 3, Debug 5 gives 1, and Off
    // 0 gives 6.
    return static_cast<spdlog::level::level_enum>(LogLevelCmd::Trace - level);
}

LogLevelCmd::Level fromLibraryLevel(spdlog::level::level_enum level)
{
    return static_cast<LogLevelCmd::Level>(LogLevelCmd::Trace - static_cast<int>(level));
}

}  // namespace

// In level order, so a level's number is its index.
const std::vector<std::pair<std::string, LogLevelCmd::Level>>& LogLevelCmd::levelWords()
{
    static const std::vector<std::pair<std::string, Level>> words{
        {"off", Off}, {"critical", Critical}, {"err", Err},     {"warn", Warn},
        {"info", Info}, {"debug", Debug},       {"trace", Trace},
    };
    return words;
}

const std::string& LogLevelCmd::levelName(Level level)
{
    // The level's number indexes the table, which works only while the words stay in level order;
    // a number outside 0 to 6 throws std::out_of_range.
    return levelWords().at(static_cast<size_t>(level)).first;
}

LogLevelCmd::LogLevelCmd(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "log-level",
                         "Set the log level (spdlog). If used with no argument, shows the current log level instead.",
                         out, false)
{
    levelOption = subcommand->add_option("level", level, "New log level")
                      ->type_name("ENUM")
                      ->transform(CLI::CheckedTransformer(levelWords(), CLI::ignore_case));
}

void LogLevelCmd::executeImpl(std::ostream& out)
{
    // A positive count means a level was given on this line; otherwise the current level is read
    // back from the library.
    if (levelOption->count() > 0) {
        spdlog::set_level(toLibraryLevel(level));
        out << "Log level set: " << levelName(level) << " (" << level << ")" << std::endl;
    } else {
        const Level current = fromLibraryLevel(spdlog::get_level());
        out << "Current log level: " << levelName(current) << " (" << current << ")" << std::endl;
    }
}
