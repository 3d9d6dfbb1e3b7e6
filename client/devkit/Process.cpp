#include "client/devkit/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <spdlog/spdlog.h>

#include "client/link/WorkerThread.h"

extern char** environ;

namespace varnel::process {

namespace {

// posix_spawn attributes: every signal back to its default action and
// nothing blocked, so the child does not inherit what this program ignores.
class SpawnAttributes {
public:
    SpawnAttributes()
    {
        posix_spawnattr_init(&attributes_);
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// What the child does with its descriptors before the program starts, in the
// order added. error() is the first action that could not be recorded.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    void redirectStdout(int fd) { record(posix_spawn_file_actions_adddup2(&actions_, fd, STDOUT_FILENO)); }
    // Closes every descriptor above standard error, close-on-exec or not.
    void closeAllButStandardStreams()
    {
        record(posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1));
    }
    int error() const { return error_; }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    void record(int error)
    {
        if (error_ == 0) {
            error_ = error;
        }
    }

    posix_spawn_file_actions_t actions_;
    int error_ = 0;
};

}  // namespace

int decodeWaitStatus(int status)
{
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
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    FileActions actions;
    if (stdoutFd >= 0) {
        actions.redirectStdout(stdoutFd);
    }
    // Not everything this program opens is close-on-exec: the serial library
    // opens the kit's port without it, and so do the file streams. Closing
    // the rest here keeps the kit's link and this program's files out of
    // every child, also of one that outlives this program. After the dup2,
    // which may read a descriptor above 2.
    actions.closeAllButStandardStreams();
    if (actions.error() != 0) {
        spdlog::error("Failed to start [{}]: {}", arguments[0], std::strerror(actions.error()));
        return -1;
    }
    SpawnAttributes attributes;
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(), environ);
    if (error != 0) {
        spdlog::error("Failed to start [{}]: {}", arguments[0], std::strerror(error));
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
        int status = 0;
        pid_t result;
        do {
            result = waitpid(pid_, &status, 0);
        } while (result < 0 && errno == EINTR);
        exitStatus_ = result == pid_ ? decodeWaitStatus(status) : -1;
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
