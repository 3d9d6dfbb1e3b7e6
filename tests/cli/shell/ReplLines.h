/*
 * Expected text that a loop writes after each command and around each script, built here so tests
 * can compare output exactly.
 */
#pragma once

#include <string>

// The fixed lines a loop writes around commands and scripts.
namespace test {

inline const std::string SUCCESS = "[CLI CMD]: SUCCESS\n\n";
inline const std::string ERROR = "[CLI CMD]: ERROR\n\n";
inline const std::string SCRIPT_ROW(78, '@');

inline std::string openingBlock(const std::string& path)
{
    return "\n" + SCRIPT_ROW + "\nRunning script [" + path + "]\n" + SCRIPT_ROW + "\n";
}

// Only a fail-fast run adds " (fail-fast)": closingBlock("s", 3, 2, 1, true) ends its failures
// line with "[1] (fail-fast)".
inline std::string closingBlock(const std::string& path, int commands, int successes, int failures, bool failFast)
{
    return "\n" + SCRIPT_ROW + "\nEnd of script [" + path + "]\nNumber of commands: [" + std::to_string(commands) +
           "]\nNumber of success: [" + std::to_string(successes) + "]\nNumber of failures: [" +
           std::to_string(failures) + "]" + (failFast ? " (fail-fast)" : "") + "\n" + SCRIPT_ROW + "\n";
}

}  // namespace test
