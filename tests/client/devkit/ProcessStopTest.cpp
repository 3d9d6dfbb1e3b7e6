// A stop of a job that starts programs one after the other, as the terminal's
// stop key stops kitsh running a script of quick shell lines: whenever it
// comes, the whole job stops, its shell sees it stopped, and a continue
// carries it on to its end.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "client/devkit/Process.h"
#include "client/link/Descriptor.h"
#include "tests/support/TimeScale.h"

namespace {

using namespace std::chrono_literals;
using varnel::process::Process;

const auto HANG_CEILING = 10s;  // ceiling for anything that should come

// A job in a process group of its own, as a shell makes one: a process that
// starts `true` `starts` times, each after the last one ended, and tells of
// each end with a byte on a pipe. The test is its shell: its parent, in
// another group of the same session, so that the group is not orphaned and
// SIGTSTP stops it as the terminal's stop key stops a shell's job.
class StartingJob {
public:
    explicit StartingJob(int starts)
    {
        int progress[2];
        if (pipe(progress) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(progress[0]);
            setpgid(0, 0);
            run(progress[1], starts);
        }
        close(progress[1]);
        progress_.reset(progress[0]);
        if (pid_ > 0) {
            // Also here, so that the group exists before the first signal.
            setpgid(pid_, pid_);
        }
    }
    ~StartingJob()
    {
        if (pid_ > 0 && !ended_) {
            // Also whatever program of the job never got as far as its start.
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    StartingJob(const StartingJob&) = delete;
    StartingJob& operator=(const StartingJob&) = delete;

    bool started() const { return pid_ > 0; }

    // Sends `signal` to the whole job, as a shell or the terminal does.
    void send(int signal) const { EXPECT_EQ(kill(-pid_, signal), 0); }

    // Whether one more program of the job has ended.
    bool startedAnother()
    {
        pollfd readable{progress_.get(), POLLIN, 0};
        char byte;
        return poll(&readable, 1, static_cast<int>(test::scaled(HANG_CEILING).count())) == 1 &&
               read(progress_.get(), &byte, 1) == 1;
    }

    // Whether the job's process is seen stopped, as its shell sees it.
    bool seenStopped()
    {
        const std::optional<int> status = waitedFor(WUNTRACED);
        return status && WIFSTOPPED(*status);
    }

    // The job's exit status once it has ended; -1 when it did not end, or
    // not of its own.
    int exitStatus()
    {
        const std::optional<int> status = waitedFor(0);
        ended_ = status && !WIFSTOPPED(*status);
        return ended_ && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

private:
    [[noreturn]] static void run(int progress, int starts)
    {
        // As kitsh in the foreground: the stop key stops it, nothing is blocked.
        std::signal(SIGTSTP, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int i = 0; i < starts; ++i) {
            Process program({"true"});
            if (program.getExitStatus() != 0 || write(progress, "s", 1) != 1) {
                _exit(1);
            }
        }
        _exit(0);
    }

    // The status the job's process reports next, within a hang's ceiling.
    std::optional<int> waitedFor(int options)
    {
        const auto deadline = std::chrono::steady_clock::now() + test::scaled(HANG_CEILING);
        int status = 0;
        while (waitpid(pid_, &status, options | WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(1ms);
        }
        return status;
    }

    pid_t pid_ = -1;
    bool ended_ = false;
    Descriptor progress_;
};

TEST(ProcessStop, AJobStoppedWhileItStartsProgramsStopsAndGoesOn)
{
    // Enough that a stop lands, in some rounds, between a program's start
    // and its exec.
    const int rounds = test::rounds(300);
    // The terminal's stop key, and a stop that cannot be caught or blocked.
    const int stops[] = {SIGTSTP, SIGTSTP, SIGSTOP};
    StartingJob job(rounds + 1);
    ASSERT_TRUE(job.started());
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Each stop comes while the job is busy with its next start.
        ASSERT_TRUE(job.startedAnother());
        job.send(stops[round % std::size(stops)]);
        ASSERT_TRUE(job.seenStopped());
        job.send(SIGCONT);
    }
    EXPECT_TRUE(job.startedAnother());
    EXPECT_EQ(job.exitStatus(), 0);
}

}  // namespace
