#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/shell/AbstractCliCommand.h"
#include "client/link/Descriptor.h"

// `shell WORDS...`: runs the words as one command line of the system shell
// and prints what it wrote to its standard output once it has ended; its
// standard error passes straight through; it gets no other descriptor of
// this program's. A non-zero status fails the line with that status as its
// code. What a job that the line left running writes to that output later
// is printed as it comes (JobOutputRelay).
class ShellCmd : public AbstractCliCommand {
public:
    ShellCmd(CLI::App& parent, std::ostream& out);

    // Each word followed by one blank.
    static std::string getShellCommand(const std::vector<std::string>& words);
    // Runs `command` through /bin/sh -c, captures its standard output through
    // a pipe into `output` and returns its status: the exit code, 128 + n
    // when signal n ended it, 127 when the shell could not be started.
    // Returns once the shell has ended, also when a background job it
    // started still holds the output open: then `heldByAJob`, when given,
    // gets the pipe's read end (set not to wait), for what the job writes
    // later; otherwise the pipe is closed, and the job's next write meets a
    // pipe that no one reads.
    static int systemWithOutput(std::string command, std::string& output, Descriptor* heldByAJob = nullptr);
    // The same for any argument vector; the program is searched in PATH when
    // it holds no '/'.
    static int runWithOutput(const std::vector<std::string>& arguments, std::string& output,
                             Descriptor* heldByAJob = nullptr);

protected:
    void executeImpl(std::ostream& out) override;
    void resetOptionsAndFlags() override { commandWords.clear(); }

private:
    std::vector<std::string> commandWords;
};
