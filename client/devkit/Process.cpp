#include "client/devkit/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <spdlog/spdlog.h>

#include "client/link/Descriptor.h"
#include "client/link/WorkerThread.h"

extern char** environ;

namespace varnel::process {

namespace {

// The signals this program was started with ignored, SIGCHLD aside; written
// once by noteSignalsIgnoredAtStart before any other thread exists, read
// only after, by a child between its fork and its exec among others.
std::array<bool, NSIG> ignoredAtStart{};

void logStartFailure(const std::string& program, int error)
{
    spdlog::error("Failed to start [{}]: {}", program, std::strerror(error));
}

// The path searched when PATH is not set.
std::string systemDefaultPath()
{
    const size_t size = confstr(_CS_PATH, nullptr, 0);
    std::string path(size, '\0');
    confstr(_CS_PATH, path.data(), size);
    path.resize(size > 0 ? size - 1 : 0);
    return path;
}

// Where execvp looks for `program`, in its order: the name itself when it
// has a '/', else the name in each directory of PATH, an empty entry
// standing for the current directory. Nowhere for an empty name.
std::vector<std::string> placesOf(const std::string& program)
{
    if (program.empty()) {
        return {};
    }
    if (program.find('/') != std::string::npos) {
        return {program};
    }
    const char* variable = std::getenv("PATH");
    const std::string path = variable ? variable : systemDefaultPath();
    std::vector<std::string> places;
    size_t start = 0;
    while (true) {
        const size_t end = path.find(':', start);
        const std::string directory = path.substr(start, end - start);
        places.push_back(directory.empty() ? program : directory + "/" + program);
        if (end == std::string::npos) {
            return places;
        }
        start = end + 1;
    }
}

// All that the child does between the fork and the exec. It calls only what
// is safe after a fork in a program with threads: another thread may have
// held the allocator's or the logger's lock at the fork, so nothing here
// allocates or logs, and all it needs was made before the fork.
class ChildStart {
public:
    ChildStart(const std::vector<std::string>& arguments, int stdoutFd)
        : places_(placesOf(arguments[0])), stdoutFd_(stdoutFd), openMax_(sysconf(_SC_OPEN_MAX))
    {
        argv_.reserve(arguments.size() + 1);
        for (const std::string& argument : arguments) {
            argv_.push_back(const_cast<char*>(argument.c_str()));
        }
        argv_.push_back(nullptr);
    }

    // In the child: starts the program, or writes why it could not to
    // `errorPipe` and ends.
    [[noreturn]] void run(int errorPipe) const
    {
        resetSignals();
        int error = arrangeDescriptors();
        if (error == 0) {
            error = execFirstFound();
        }
        if (write(errorPipe, &error, sizeof error) < 0) {
            // The parent is gone; so is anyone to tell.
        }
        _exit(Process::kNotStartedStatus);
    }

private:
    // Every signal as this program got it: ignored when it was ignored at
    // its start, else back to its default action, whatever this program made
    // of it since; then none blocked. In this order, so that a signal sent
    // since the fork takes the child's own action (a stop stops the child)
    // and never one of this program's handlers. SIGKILL, SIGSTOP and the C
    // library's own signals refuse the change, which they do not need.
    static void resetSignals()
    {
        for (int signal = 1; signal < NSIG; ++signal) {
            struct sigaction action {};
            action.sa_handler = ignoredAtStart[signal] ? SIG_IGN : SIG_DFL;
            sigaction(signal, &action, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
    }

    // Standard output onto the given descriptor, and every descriptor above
    // standard error closed by the exec, close-on-exec or not before: the
    // serial library opens the kit's port without it, and so do the file
    // streams; no child, also not one that outlives this program, holds the
    // kit's link or this program's files. The error pipe stays open until
    // the exec. Returns 0, or why it failed.
    int arrangeDescriptors() const
    {
        if (stdoutFd_ == STDOUT_FILENO) {
            // dup2 onto itself would leave its close-on-exec flag.
            fcntl(STDOUT_FILENO, F_SETFD, 0);
        } else if (stdoutFd_ >= 0 && dup2(stdoutFd_, STDOUT_FILENO) < 0) {
            return errno;
        }
        if (close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            // A kernel before 5.11, or a sandbox that refuses the call.
            markOpenDescriptorsCloseOnExec();
        }
        return 0;
    }

    // Marks the descriptors above standard error that are open, as
    // /proc/self/fd lists them, close-on-exec: marking every number up to
    // the limit costs a million calls a start where the limit is 1,048,576,
    // and is left for where /proc cannot be read. The list is read with
    // getdents64 into a buffer on the stack, as nothing here may allocate.
    void markOpenDescriptorsCloseOnExec() const
    {
        const int list = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (list < 0) {
            for (long fd = STDERR_FILENO + 1; fd < openMax_; ++fd) {
                fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
            }
            return;
        }
        alignas(dirent64) char entries[4096];
        ssize_t size;
        while ((size = getdents64(list, entries, sizeof entries)) > 0) {
            for (ssize_t at = 0; at < size;) {
                const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
                at += entry->d_reclen;
                const int fd = descriptorNamed(entry->d_name);
                if (fd > STDERR_FILENO) {
                    fcntl(fd, F_SETFD, FD_CLOEXEC);
                }
            }
        }
        close(list);
    }

    // The descriptor a /proc/self/fd entry stands for; -1 for "." and "..".
    static int descriptorNamed(const char* name)
    {
        if (*name == '\0') {
            return -1;
        }
        int fd = 0;
        for (; *name != '\0'; ++name) {
            if (*name < '0' || *name > '9') {
                return -1;
            }
            fd = fd * 10 + (*name - '0');
        }
        return fd;
    }

    // Execs the program from the first of its places that holds it, as
    // execvp does: a place with nothing to run there (missing, not a
    // directory, denied) sends the search on, any other failure ends it.
    // Returns why nothing started: "denied" when a place denied it, else the
    // last failure.
    int execFirstFound() const
    {
        int error = ENOENT;
        bool denied = false;
        for (const std::string& place : places_) {
            execve(place.c_str(), argv_.data(), environ);
            error = errno;
            switch (error) {
            case EACCES:
                denied = true;
                break;
            case ENOENT:
            case ENOTDIR:
            case ESTALE:
            case ENODEV:
            case ETIMEDOUT:
                break;
            default:
                return error;
            }
        }
        return denied ? EACCES : error;
    }

    std::vector<std::string> places_;
    std::vector<char*> argv_;
    int stdoutFd_;
    long openMax_;
};

// Why the child's program did not start, as the child wrote it; 0 once the
// exec has closed the pipe. Waiting for the exec here, in a read that a
// signal interrupts, and not in the kernel as posix_spawn's vfork waits,
// lets a stop of this program's job stop this program too: a stop that the
// child takes before its exec then holds both until a continue, instead of
// holding this program for good.
int startFailure(int errorPipe)
{
    int error = 0;
    ssize_t count;
    do {
        count = read(errorPipe, &error, sizeof error);
    } while (count < 0 && errno == EINTR);
    return count == static_cast<ssize_t>(sizeof error) ? error : 0;
}

}  // namespace

void noteSignalsIgnoredAtStart()
{
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current {};
        ignoredAtStart[signal] = signal != SIGCHLD && sigaction(signal, nullptr, &current) == 0 &&
                                 (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
    }
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &byDefault, nullptr);
}

std::optional<int> reapChild(pid_t pid, bool block, int notWaitable)
{
    int status = 0;
    pid_t result;
    do {
        result = waitpid(pid, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == 0) {
        return std::nullopt;
    }
    if (result != pid) {
        return notWaitable;
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return status;
}

pid_t spawnChild(const std::vector<std::string>& arguments, int stdoutFd)
{
    const ChildStart start(arguments, stdoutFd);
    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        logStartFailure(arguments[0], errno);
        return -1;
    }
    Descriptor readEnd(errorPipe[0]);
    Descriptor writeEnd(errorPipe[1]);
    // Until the child has put every signal back to its default action, none
    // reaches it, so none of this program's handlers runs in it.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = fork();
    if (pid == 0) {
        start.run(writeEnd.get());
    }
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) {
        logStartFailure(arguments[0], forkError);
        return -1;
    }
    // Only the child's end is left, so the exec ends the read.
    writeEnd.close();
    const int error = startFailure(readEnd.get());
    if (error != 0) {
        reapChild(pid, true, -1);
        logStartFailure(arguments[0], error);
        return -1;
    }
    return pid;
}

Process::Process(const std::vector<std::string>& arguments, OutputReader readStdout, size_t readBufferSize)
    : reader_(std::move(readStdout))
{
    if (arguments.empty()) {
        throw std::invalid_argument("A process needs at least the program to start");
    }
    if (readBufferSize == 0) {
        throw std::invalid_argument("The read buffer of a process cannot be empty");
    }
    spawn(arguments, readBufferSize);
}

void Process::spawn(const std::vector<std::string>& arguments, size_t readBufferSize)
{
    const bool captureStdout = static_cast<bool>(reader_);
    // Both ends close on exec, so no other child inherits them; the dup2 in
    // the child clears that flag on its standard output only.
    int pipeFds[2] = {-1, -1};
    if (captureStdout && pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "Cannot create the output pipe of " + arguments[0]);
    }
    const pid_t pid = spawnChild(arguments, pipeFds[1]);
    if (captureStdout) {
        close(pipeFds[1]);
    }
    if (pid < 0) {
        if (captureStdout) {
            close(pipeFds[0]);
        }
        exitStatus_ = kNotStartedStatus;
        return;
    }
    pid_ = pid;
    if (!captureStdout) {
        return;
    }
    try {
        readerThread_ = startWorkerThread([this, fd = pipeFds[0], readBufferSize] { readUntilEnd(fd, readBufferSize); });
    } catch (...) {
        // Nobody will read: the child sees a closed pipe and is reaped here.
        close(pipeFds[0]);
        getExitStatus();
        throw;
    }
}

void Process::readUntilEnd(int fd, size_t readBufferSize)
{
    std::vector<char> buffer(readBufferSize);
    while (true) {
        const ssize_t count = read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        if (readerError_) {
            continue;
        }
        try {
            reader_(buffer.data(), static_cast<size_t>(count));
        } catch (...) {
            readerError_ = std::current_exception();
        }
    }
    close(fd);
}

int Process::getExitStatus()
{
    if (!exitStatus_) {
        exitStatus_ = reapChild(pid_, true, -1);
    }
    if (readerThread_.joinable()) {
        readerThread_.join();
    }
    if (readerError_) {
        std::exception_ptr error = std::exchange(readerError_, nullptr);
        std::rethrow_exception(error);
    }
    return *exitStatus_;
}

Process::~Process()
{
    try {
        getExitStatus();
    } catch (...) {
        // The owner never asked for the outcome; the child has been reaped.
    }
}

}  // namespace varnel::process
