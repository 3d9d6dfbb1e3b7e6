#pragma once

#include <fstream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "cli/shell/KitshRepl.h"

// A script file that does not open, or whose reading failed part-way.
class ScriptFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One open script file of commands.
class KitshScript {
public:
    // Throws ScriptFileError when the path is not a readable regular file.
    explicit KitshScript(std::string path);

    // Whether `path` names a regular file (after symbolic links) that opens
    // for reading. A directory opens as well on Linux but fails at the first
    // read, which would look like an empty script: every taker of a script
    // path checks it with this.
    static bool isReadableScriptFile(const std::string& path);

    const std::string& getPath() const { return path; }
    std::ifstream& getStream() { return file; }
    // Back to the first line, with the stream's error state cleared.
    void rewind();
    // Throws ScriptFileError when the last read stopped on a read error
    // rather than at the end of the file: a run cut short that way failed.
    void checkFullyRead() const;

private:
    std::string path;
    std::ifstream file;
};

// The banners that frame a script run.
void printScriptOpening(std::ostream& out, const std::string& path);
void printScriptClosing(std::ostream& out, const std::string& path, const KitshRepl::Stats& stats);

// Runs the script file at `path` in a loop of its own that echoes every line,
// framed by the banners, and returns the loop's result. Throws
// ScriptFileError when the file does not open (nothing written then) and,
// after the closing banner, when a read error cut the run short.
int runScriptFile(const std::string& path, const std::string& title, bool failFast, std::ostream& out);
// The same with the command tree built by `factory`.
int runScriptFile(const std::string& path, const std::string& title, bool failFast, std::ostream& out,
                  std::unique_ptr<CommandFactory> factory);
