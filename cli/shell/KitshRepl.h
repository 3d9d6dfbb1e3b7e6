#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

class CommandFactory;

// The read-run-report loop: reads command lines from `in`, runs each through
// the command tree that its own CommandFactory builds on its own parser app,
// and reports every line's outcome on `out`.
class KitshRepl {
public:
    struct Stats {
        bool failFast;
        uint32_t commands;  // advanced by the echo header only
        uint32_t successes;
        uint32_t failures;
    };

    // `echo` writes a numbered header before each line (script runs) in place
    // of the prompt; `failFast` ends the loop at the first failing line.
    KitshRepl(const std::string& title, std::istream& in, bool echo, bool failFast, std::ostream& out,
              bool printResult, std::string prompt);
    // The same with the command tree built by `factory` instead of the
    // program's own CommandFactory.
    KitshRepl(const std::string& title, std::istream& in, bool echo, bool failFast, std::ostream& out,
              bool printResult, std::string prompt, std::unique_ptr<CommandFactory> factory);
    ~KitshRepl();

    KitshRepl(const KitshRepl&) = delete;
    KitshRepl& operator=(const KitshRepl&) = delete;

    // Runs until the input ends or an exit word is read (result 0), or, with
    // fail-fast, until a line fails (that line's non-zero code).
    int run();
    Stats getStats() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl;
};
