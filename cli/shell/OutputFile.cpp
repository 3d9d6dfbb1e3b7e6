#include "cli/shell/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <stdexcept>
#include <utility>

namespace {

constexpr int APPEND_FLAGS = O_WRONLY | O_APPEND | O_CLOEXEC;
constexpr mode_t NEW_FILE_MODE = 0666;  // less the umask, as for any new file

}  // namespace

OutputFile::OutputFile(std::string filePath)
    : path(std::move(filePath)), exceptionsAtOpen(std::uncaught_exceptions())
{
    // An exclusive create tells whether this command brings the file into
    // being, which decides whether a failure may remove it again.
    fd = open(path.c_str(), APPEND_FLAGS | O_CREAT | O_EXCL, NEW_FILE_MODE);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) {
        fd = open(path.c_str(), APPEND_FLAGS);
    }
    if (fd < 0 && errno == ENOENT) {
        // A link to a missing file, or a file removed in between: create it
        // as any program appending to the name would.
        fd = open(path.c_str(), APPEND_FLAGS | O_CREAT, NEW_FILE_MODE);
        created = fd >= 0;
    }
    if (fd < 0) {
        throw std::runtime_error("Cannot open the file [" + path + "] for appending");
    }
}

OutputFile::~OutputFile()
{
    if (created && std::uncaught_exceptions() > exceptionsAtOpen) {
        removeIfStillEmpty();
    }
    close(fd);
}

void OutputFile::append(std::string_view text)
{
    struct stat before {};
    if (fstat(fd, &before) != 0) {
        throw cannotWrite();
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = write(fd, text.data() + written, text.size() - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            cutBack(before.st_size, static_cast<long long>(written));
            throw cannotWrite();
        }
    }
}

std::runtime_error OutputFile::cannotWrite() const
{
    return std::runtime_error("Cannot write to the file [" + path + "]");
}

void OutputFile::cutBack(long long lengthBefore, long long written) const
{
    struct stat now {};
    // Only what this append added: a file that another program has appended
    // to meanwhile is left as it is, its bytes and ours. A device or a pipe
    // has no length to go back to, and refuses the cut.
    if (fstat(fd, &now) == 0 && now.st_size == lengthBefore + written) {
        if (ftruncate(fd, lengthBefore) != 0) {
            // Nothing more can be done: the write's failure is reported all the same.
        }
    }
}

void OutputFile::removeIfStillEmpty() const
{
    // The name must still be this very file, empty: never a link to it, nor a
    // file that another program has put there or written to since.
    struct stat opened {};
    struct stat named {};
    if (fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino && named.st_size == 0) {
        unlink(path.c_str());
    }
}

CLI::Option* addOutputFileOption(CLI::App& command, std::string& path)
{
    const CLI::Validator namesAFile(
        [](const std::string& name) { return name.empty() ? std::string("The file name is empty") : std::string{}; },
        "");
    return command.add_option("-f, --file", path, "Output result to file")->check(namesAFile);
}
