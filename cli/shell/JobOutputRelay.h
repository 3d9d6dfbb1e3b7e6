#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "client/link/Descriptor.h"

// Prints what a job that a `shell` line left running (`shell 'logger &'`)
// writes to the line's output pipe once the line has ended, as it comes and
// the way the kit's notifications are printed: in whole lines, each block
// between two lines of the program's own output (writeWholeBlock), never
// inside one.
//
// One thread serves every pipe followed, and only while there is one: once
// the last job has closed its output, the relay holds no descriptor and no
// thread. It reads a pipe only as fast as it can print, so a job that writes
// more than the output takes waits for it, as it would at a terminal, and
// what waits to be printed stays bounded. What a read takes is printed in
// blocks of at most the longest line and its end, each of which gives way to
// the program's own lines waiting for the output. Once the output has
// failed, a job's pipe is closed, unread, at its next block: the job's writes
// then fail as they would on that output.
class JobOutputRelay {
public:
    // The longest line held back until its end comes: a longer one is
    // printed in pieces of this many bytes and one of the rest, each ended
    // with a line end. A line is cut the same however the job's writes fall.
    static constexpr std::size_t kLongestLine = 65536;
    // The name of the thread that prints, as `ps -L` shows it.
    static constexpr const char* kThreadName = "job-output";

    JobOutputRelay() = default;
    // Stops (see stop()).
    ~JobOutputRelay();

    JobOutputRelay(const JobOutputRelay&) = delete;
    JobOutputRelay& operator=(const JobOutputRelay&) = delete;

    // Prints to `out` what comes on `pipe` (a read end set not to wait)
    // until every writer has closed it. A last line without its end is
    // printed with one. `out` must outlive the following, until stop().
    void follow(Descriptor pipe, std::ostream& out);

    // Prints what waits in the pipes followed and what is held of a line,
    // then closes them: a job's next write then meets a pipe that no one
    // reads. Returns without waiting for any job; follows nothing after.
    void stop();

    // The relay of this program's `shell` lines, stopped at its end.
    static JobOutputRelay& ofShellLines();

private:
    struct Followed {
        Followed(Descriptor pipe, std::ostream& out);

        Descriptor pipe;
        std::ostream* out;
        // A line begun (held bytes, no line end, at most kLongestLine of
        // them), then what a read takes after it: kept from read to read.
        std::unique_ptr<char[]> bytes;
        std::size_t held = 0;
        bool outputFailed = false;
    };

    void serve();
    // One read of at most `most` bytes of `followed`, whose whole lines are
    // printed; what read() returned.
    static ssize_t relayOnce(Followed& followed, std::size_t most);
    // Reads what one read of `followed` takes and prints the whole lines
    // of it; false once the pipe has no writer left, or fails, or the
    // output has failed.
    static bool relayAvailable(Followed& followed);
    // Reads and prints what waits in the pipe now, then the line begun
    // (neither once the output has failed), and closes the pipe.
    static void finish(Followed& followed);
    // Takes the `count` bytes just put after the held ones: prints the
    // lines they end and the pieces of a line longer than the longest, in
    // blocks of at most the longest line and its end, and holds the line
    // begun.
    static void take(Followed& followed, std::size_t count);
    // Prints `size` bytes from `start` in one block; notes an output that failed.
    static void print(Followed& followed, std::size_t start, std::size_t size);
    void wakeServer();

    std::mutex mutex_;
    std::vector<Followed> added_;  // handed over, not taken by the server yet
    bool serving_ = false;         // the server thread runs
    bool stopping_ = false;
    Descriptor wake_;  // the server's wake-up, while it runs
    std::thread server_;
};
