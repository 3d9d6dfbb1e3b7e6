#pragma once

#include <sys/types.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace varnel::process {

// Notes which signals this program's parent left ignored, for the programs
// it starts to get them ignored too, as a shell hands them on: under
// `nohup kitsh` a hang-up ends neither kitsh nor the flashing tool. SIGCHLD
// alone goes back to its default action, here and in those programs:
// ignored, it would have the system reap a child before its status is read.
// Called once, first thing in main, before any thread or handler.
void noteSignalsIgnoredAtStart();

// Starts `arguments` (arguments[0] is the program; without a '/' it is
// searched in PATH) with the signals ignored at this program's start
// ignored, every other one at its default action and none blocked, its
// standard output on `stdoutFd` (inherited when -1). The child inherits
// this program's standard input and standard error and no other descriptor:
// everything above 2 is closed in it, close-on-exec or not, so no child
// holds the kit's link or this program's files. Returns once the program has
// started, with the child's pid, or -1 with the failure logged when it
// cannot start. A stop of this program's job meanwhile stops this program as
// well as the child, and a continue carries both on.
pid_t spawnChild(const std::vector<std::string>& arguments, int stdoutFd = -1);

// Waits for the child `pid` to end (with `block` off, only looks whether it
// has) and reaps it. Its status: its exit code, or 128 + n when signal n
// ended it; nothing while it runs on; `notWaitable` where it cannot be
// waited for.
std::optional<int> reapChild(pid_t pid, bool block, int notWaitable);

// A child process started directly from an argument vector (never through a
// shell), in the current directory, with this program's environment,
// standard input and standard error and no other descriptor of this
// program's (see spawnChild). Its standard output is either this program's
// own or, with a reader, captured and handed to the reader in pieces of at
// most `readBufferSize` bytes on a reader thread of its own.
class Process {
public:
    using OutputReader = std::function<void(const char* bytes, size_t size)>;

    static constexpr size_t kDefaultReadBufferSize = 131072;
    // The status of a program that could not be started, as a shell reports it.
    static constexpr int kNotStartedStatus = 127;

    // arguments[0] is the program; without a '/' it is searched in PATH.
    // Throws std::invalid_argument for an empty vector or a zero buffer size.
    explicit Process(const std::vector<std::string>& arguments, OutputReader readStdout = {},
                     size_t readBufferSize = kDefaultReadBufferSize);
    // Waits for the child and the reader when getExitStatus() was not called.
    ~Process();

    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }

    // Waits for the child to end and for the reader to hand over the last
    // piece, then returns the exit status: the child's exit code, 128 + n
    // when signal n ended it, kNotStartedStatus when it never started.
    // An exception the reader threw is rethrown here, once; after it the
    // reader was no longer called but the output was still drained, so the
    // child never blocks on a full pipe. Call from one thread only.
    int getExitStatus();

private:
    void spawn(const std::vector<std::string>& arguments, size_t readBufferSize);
    void readUntilEnd(int fd, size_t readBufferSize);

    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
    OutputReader reader_;
    std::thread readerThread_;
    std::exception_ptr readerError_;
};

}  // namespace varnel::process
