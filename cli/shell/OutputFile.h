#pragma once

#include <CLI/App.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

// The file a command appends its output to (-f). Each append goes in whole
// or not at all, so that a failed write (a full disk, a file size limit)
// never leaves half a document or a cut CSV row in the user's log for every
// later reader to stop at.
//
// Commands open it before they send anything, so a file that cannot take the
// output fails the command at once instead of losing it silently.
class OutputFile {
public:
    // Opens `path` for appending, creating it when missing. Throws
    // std::runtime_error "Cannot open the file [<path>] for appending".
    explicit OutputFile(std::string path);

    // A file this object created is removed when the command fails (an
    // exception leaves the scope that opened it) with the file still empty:
    // a failed command leaves no empty file behind. A command that succeeds
    // keeps it, empty or not.
    ~OutputFile();

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Appends `text` after what the file holds. When the write fails part-way
    // the file is cut back to its length from before this call, unless it has
    // meanwhile grown beyond what this call added (another program appended
    // to it), and then throws std::runtime_error
    // "Cannot write to the file [<path>]". Safe to call from any one thread
    // at a time.
    void append(std::string_view text);

private:
    std::runtime_error cannotWrite() const;
    void cutBack(long long lengthBefore, long long written) const;
    void removeIfStillEmpty() const;

    std::string path;
    int fd = -1;
    bool created = false;
    int exceptionsAtOpen;
};

// Adds to `command` the option "-f, --file" that names the file its output
// goes to, bound to `path`. An empty name (typed --file=) names no file: the
// option refuses it, and the command does not run.
CLI::Option* addOutputFileOption(CLI::App& command, std::string& path);
