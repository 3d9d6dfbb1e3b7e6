#pragma once

#include <fstream>
#include <ostream>
#include <string>

#include "cli/shell/KitshRepl.h"

// One open script file of commands.
class KitshScript {
public:
    // Throws std::runtime_error when the file cannot be opened.
    explicit KitshScript(std::string path);

    const std::string& getPath() const { return path; }
    std::ifstream& getStream() { return file; }
    // Back to the first line, with the stream's error state cleared.
    void rewind();

private:
    std::string path;
    std::ifstream file;
};

// The banners that frame a script run, written by whoever runs the script.
void printScriptOpening(std::ostream& out, const std::string& path);
void printScriptClosing(std::ostream& out, const std::string& path, const KitshRepl::Stats& stats);
