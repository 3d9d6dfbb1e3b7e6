#include "cli/shell/StandardStreams.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "cli/shell/WholeLineOutput.h"

namespace {

std::atomic<bool> standardOutputFailed{false};

bool isClosed(int fd)
{
    return fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

// Runs before the C and C++ streams are usable: plain system calls only.
[[noreturn]] void failWithoutDevNull()
{
    const char message[] = "kitsh: cannot open /dev/null for a closed standard stream\n";
    // Standard error may be the very stream that is closed.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
    _exit(ESCAPED_ERROR_STATUS);
}

void sayStreamFailure(const char* failure, int error)
{
    const std::string message = std::string("kitsh: ") + failure + ": " + std::strerror(error) + "\n";
    std::fputs(message.c_str(), stderr);
}

}  // namespace

void openClosedStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (!isClosed(fd)) {
            continue;
        }
        // The lowest free number: `fd` itself, as those below it are open.
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened < 0) {
            failWithoutDevNull();
        }
        if (opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

void reportStandardOutputFailure(int error)
{
    if (standardOutputFailed.exchange(true)) {
        return;
    }
    sayStreamFailure("cannot write standard output", error);
}

bool standardInputReadFailed()
{
    // A file buffer under std::cin would say it by the bad bit instead.
    return std::ferror(stdin) != 0 || std::cin.bad();
}

void reportStandardInputFailure(int error)
{
    sayStreamFailure("cannot read standard input", error);
}

int exitStatusAfterOutput(int status)
{
    pushOutPartialLine(std::cout);
    return status == 0 && standardOutputFailed ? ESCAPED_ERROR_STATUS : status;
}
