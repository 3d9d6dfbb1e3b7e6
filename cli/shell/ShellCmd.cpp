#include "cli/shell/ShellCmd.h"

#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <poll.h>
#include <spdlog/spdlog.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include "cli/shell/CommandErrors.h"
#include "cli/shell/JobOutputRelay.h"
#include "cli/shell/WholeLineOutput.h"
#include "client/devkit/Process.h"
#include "client/link/Descriptor.h"

namespace {

constexpr const char* SYSTEM_SHELL = "/bin/sh";
// How often the end of the child is checked while its output pipe stays
// quiet, where the system cannot tell of that end.
constexpr int EXIT_CHECK_INTERVAL_MS = 20;

// The child's status once it has ended; nothing while it runs (`block`
// false). A child that cannot be waited for is no success either.
std::optional<int> reap(pid_t pid, bool block)
{
    return varnel::process::reapChild(pid, block, varnel::process::Process::kNotStartedStatus);
}

// Appends what can be read now; false once the pipe has no writer left.
bool readAvailable(int fd, std::string& output)
{
    char buffer[65536];
    while (true) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count > 0) {
            output.append(buffer, static_cast<size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // EAGAIN: nothing more for now. Any other error ends the capture.
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// A descriptor that turns readable once the child `pid` has ended; none
// (-1) where the system refuses it (a kernel before 5.3, a sandbox that
// refuses the call). The C library before 2.36 has no wrapper for it.
Descriptor endOf(pid_t pid)
{
    return Descriptor(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
}

// Reads the child's output until the child has ended: until the pipe has no
// writer left, or, when a background job of the child keeps it open, until
// the child is gone and what it wrote is drained. Returns the status, and
// whether a writer still holds the pipe. It sleeps until the child writes
// or ends; only where the system cannot tell of the end does it look every
// EXIT_CHECK_INTERVAL_MS. The first look at the child comes after its end
// is watched: one that the system reaped unseen before (SIGCHLD ignored) is
// found gone then, and the watch, on whatever process took its pid since,
// is never waited on.
int captureUntilExit(pid_t pid, int fd, std::string& output, bool& writersLeft)
{
    const Descriptor end = endOf(pid);
    const int timeout = end.get() >= 0 ? -1 : EXIT_CHECK_INTERVAL_MS;
    std::optional<int> status;
    writersLeft = true;
    while (writersLeft && !(status = reap(pid, false))) {
        // poll leaves out a descriptor of -1.
        pollfd ready[] = {{fd, POLLIN, 0}, {end.get(), POLLIN, 0}};
        if (poll(ready, std::size(ready), timeout) > 0 && ready[0].revents != 0) {
            writersLeft = readAvailable(fd, output);
        }
    }
    if (writersLeft) {
        writersLeft = readAvailable(fd, output);
    }
    return status ? *status : *reap(pid, true);
}

}  // namespace

ShellCmd::ShellCmd(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "shell", "Run an external shell command", out, false)
{
    subcommand->add_option("command", commandWords, "Shell command")->type_name("TEXT")->required();
}

std::string ShellCmd::getShellCommand(const std::vector<std::string>& words)
{
    std::string command;
    for (const std::string& word : words) {
        command.append(word).append(" ");
    }
    return command;
}

int ShellCmd::systemWithOutput(std::string command, std::string& output, Descriptor* heldByAJob)
{
    return runWithOutput({SYSTEM_SHELL, "-c", std::move(command)}, output, heldByAJob);
}

int ShellCmd::runWithOutput(const std::vector<std::string>& arguments, std::string& output, Descriptor* heldByAJob)
{
    output.clear();
    int pipeFds[2];
    // Both ends close on exec; the child's dup2 onto its standard output
    // clears that flag on the copy only.
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "Cannot create the output pipe of a shell command");
    }
    Descriptor readEnd(pipeFds[0]);
    Descriptor writeEnd(pipeFds[1]);
    // The child gets a blocking standard output.
    fcntl(writeEnd.get(), F_SETFL, fcntl(writeEnd.get(), F_GETFL) & ~O_NONBLOCK);

    const pid_t pid = varnel::process::spawnChild(arguments, writeEnd.get());
    writeEnd.close();
    if (pid < 0) {
        return varnel::process::Process::kNotStartedStatus;
    }
    bool writersLeft = false;
    const int status = captureUntilExit(pid, readEnd.get(), output, writersLeft);
    if (writersLeft && heldByAJob != nullptr) {
        *heldByAJob = std::move(readEnd);
    }
    return status;
}

void ShellCmd::executeImpl(std::ostream& out)
{
    const std::string command = getShellCommand(commandWords);
    // What the child writes to the terminal directly (its standard error)
    // must not overtake what this program wrote before.
    pushOutPartialLine(out);
    std::string output;
    Descriptor heldByAJob;
    const int status = systemWithOutput(command, output, &heldByAJob);
    out << output << std::endl;
    // What a job left running writes from now on comes after the line's own
    // output, whenever it comes.
    if (heldByAJob.get() >= 0) {
        JobOutputRelay::ofShellLines().follow(std::move(heldByAJob), out);
    }
    if (status != 0) {
        throw varnel::dk::ShellCommandFailed(command, status);
    }
}
