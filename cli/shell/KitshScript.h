#pragma once

#include <fstream>
#include <ostream>
#include <string>

#include "cli/shell/KitshRepl.h"

// One open script file of commands.
class KitshScript {
public:
    // Throws std::runtime_error when the path is not a readable regular file.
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
    // Throws std::runtime_error when the last read stopped on a read error
    // rather than at the end of the file: a run cut short that way failed.
    void checkFullyRead() const;

private:
    std::string path;
    std::ifstream file;
};

// The banners that frame a script run, written by whoever runs the script.
void printScriptOpening(std::ostream& out, const std::string& path);
void printScriptClosing(std::ostream& out, const std::string& path, const KitshRepl::Stats& stats);
