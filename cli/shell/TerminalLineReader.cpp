#include "cli/shell/TerminalLineReader.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <optional>

#include "cli/shell/HeldTerminal.h"
#include "cli/shell/LineEditor.h"

namespace {

// The number of bytes that can be read from `fd` without waiting: in line
// editing, those of the lines completed.
std::size_t waitingBytes(int fd)
{
    int count = 0;
    return ioctl(fd, FIONREAD, &count) == 0 && count > 0 ? static_cast<std::size_t>(count) : 0;
}

void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = write(fd, text.data() + done, text.size() - done);
        if (count > 0) {
            done += static_cast<std::size_t>(count);
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd writable{fd, POLLOUT, 0};
            poll(&writable, 1, -1);
        } else if (count == 0 || errno != EINTR) {
            // The echo is lost; the line is not.
            return;
        }
    }
}

// Reads one byte: 1, 0 at the end of input (or the end-of-input key of a
// terminal that edits lines), -1 on an error (errno). With `wait` off, a
// read that would wait fails with EAGAIN instead.
ssize_t readByte(int fd, unsigned char& c, bool wait = true)
{
    while (true) {
        const ssize_t count = read(fd, &c, 1);
        if (count >= 0) {
            return count;
        }
        if (wait && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd readable{fd, POLLIN, 0};
            poll(&readable, 1, -1);
        } else if (errno != EINTR) {
            return -1;
        }
    }
}

bool nothingWaits(ssize_t count)
{
    return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// Reads one byte of `fd`, a description of the terminal that others share
// (the shell that started this program among them), without waiting: it is
// set not to wait for this one read only, with every signal held off
// meanwhile, so that none stops or ends this program while it is so, and
// no shell ever finds it so. Only SIGSTOP and SIGKILL cannot be held off.
ssize_t readSharedByte(int fd, unsigned char& c)
{
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    const int flags = fcntl(fd, F_GETFL);
    ssize_t count = -1;
    if (flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
        count = readByte(fd, c, false);
        const int error = errno;
        fcntl(fd, F_SETFL, flags);
        errno = error;
    }
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return count;
}

// The terminal device that `fd` reads and writes, /dev/tty taken for the
// terminal it stands for; nothing when `fd` is no terminal.
std::optional<unsigned int> terminalDevice(int fd)
{
    unsigned int device = 0;
    return ioctl(fd, TIOCGDEV, &device) == 0 ? std::optional(device) : std::nullopt;
}

bool sameTerminal(int a, int b)
{
    const std::optional<unsigned int> device = terminalDevice(a);
    return device && device == terminalDevice(b);
}

// Opens the terminal `fd` anew, a description of its own with `flags`: by
// its name, or where that is refused (another user's terminal) or is not
// there (a /dev of another system's), as /dev/tty when it is this
// program's controlling terminal. -1 where neither opens.
int openTerminalAgain(int fd, int flags)
{
    char name[PATH_MAX];
    if (ttyname_r(fd, name, sizeof name) == 0) {
        const int byName = open(name, flags | O_NOCTTY | O_CLOEXEC);
        if (byName >= 0) {
            return byName;
        }
    }
    const int controlling = open("/dev/tty", flags | O_NOCTTY | O_CLOEXEC);
    if (controlling >= 0 && !sameTerminal(controlling, fd)) {
        close(controlling);
        return -1;
    }
    return controlling;
}

// How a read of `fd` that failed with `error` ends the input: a terminal
// that hung up ends it; a read that failed in the background is an error.
TerminalLineReader::Result failedRead(int fd, int error)
{
    const pid_t group = tcgetpgrp(fd);
    const bool background = error == EIO && group >= 0 && group != getpgrp();
    errno = error;
    return error == EIO && !background ? TerminalLineReader::Result::End : TerminalLineReader::Result::Error;
}

// What waits on a terminal that edits lines, without waiting for it.
enum class Completed { None, Input, HungUp };

Completed completedInput(int fd)
{
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, 0) != 1) {
        return Completed::None;
    }
    return (readable.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 ? Completed::HungUp : Completed::Input;
}

}  // namespace

TerminalLineReader::TerminalLineReader(int fd, int promptFd) : fd_(fd), promptFd_(promptFd) {}

bool TerminalLineReader::isTerminal(int fd)
{
    termios settings{};
    return tcgetattr(fd, &settings) == 0;
}

int TerminalLineReader::echoDescriptor()
{
    if (!echoFd_) {
        const int flags = fcntl(fd_, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
            echoFd_ = fd_;
        } else {
            terminalForEcho_.emplace(openTerminalAgain(fd_, O_WRONLY));
            const bool opened = terminalForEcho_->get() >= 0;
            echoFd_ = opened ? terminalForEcho_->get() : promptOnTerminal() ? promptFd_ : -1;
        }
    }
    return *echoFd_;
}

ssize_t TerminalLineReader::readWithoutWaiting(unsigned char& c)
{
    if (!nonBlockingInput_) {
        nonBlockingInput_.emplace(openTerminalAgain(fd_, O_RDONLY | O_NONBLOCK));
    }
    return nonBlockingInput_->get() >= 0 ? readByte(nonBlockingInput_->get(), c, false) : readSharedByte(fd_, c);
}

bool TerminalLineReader::promptOnTerminal() const
{
    return promptFd_ >= 0 && sameTerminal(promptFd_, fd_);
}

TerminalLineReader::Result TerminalLineReader::readLine(std::string& line, const std::function<void()>& showPrompt,
                                                        std::string_view prompt)
{
    line.clear();
    switch (waitForForeground(fd_)) {
    case TerminalAccess::Held:
        return readEdited(line, showPrompt, prompt);
    case TerminalAccess::AsGiven:
        return readAsGiven(line, showPrompt);
    case TerminalAccess::Failed:
        break;
    }
    return Result::Error;
}

TerminalLineReader::Result TerminalLineReader::readAsGiven(std::string& line, const std::function<void()>& showPrompt)
{
    showPrompt();
    while (true) {
        unsigned char c = 0;
        const ssize_t count = readByte(fd_, c);
        if (count < 0) {
            return failedRead(fd_, errno);
        }
        if (count == 0) {
            // The end-of-input key on a line begun only hands on the line so
            // far; a terminal that hung up reads as empty for good.
            if (line.empty() || completedInput(fd_) == Completed::HungUp) {
                return Result::End;
            }
            continue;
        }
        if (c == '\n') {
            return Result::Line;
        }
        line += static_cast<char>(c);
    }
}

TerminalLineReader::Result TerminalLineReader::readEdited(std::string& line, const std::function<void()>& showPrompt,
                                                          std::string_view prompt)
{
    termios settings{};
    if (tcgetattr(fd_, &settings) != 0) {
        return Result::Error;
    }
    bool echo = (settings.c_lflag & ECHO) != 0;
    const bool onTerminal = promptOnTerminal();
    const std::size_t lineStart = onTerminal ? prompt.size() : 0;
    const bool editsLines = (settings.c_lflag & ICANON) != 0;
    LineInProgress progress(LineEditor(EditingKeys::of(settings), lineStart, echo));
    LineEditor& editor = progress.editor;
    // The line's result, once it is whole.
    const auto whole = [&progress] { return progress.mayHaveBeenCut ? Result::MayHaveBeenCut : Result::Line; };
    // Writes the echo not written yet, unless the output is stopped: it
    // waits for the output to go on, as the terminal's own echo does.
    const auto show = [&](bool outputStopped = false) {
        if (outputStopped) {
            return;
        }
        if (echo && !progress.shown.empty()) {
            writeAll(echoDescriptor(), progress.shown);
        }
        progress.shown.clear();
    };
    // Ends the reading with `result`, errno kept for the caller.
    const auto done = [&](Result result) {
        const int error = errno;
        if (result != Result::Error) {
            line = editor.line();
        }
        show();
        errno = error;
        return result;
    };
    // What waits came while a command ran, or before the first prompt. First
    // in it, what was left after the last line (the next lines of a paste):
    // it came while this reader read, so no one has edited or shown it.
    // Unless a command has read some of it: then it is all taken as typed
    // while the command ran.
    std::size_t leftUnedited = leftAfterLastLine_ <= waitingBytes(fd_) ? leftAfterLastLine_ : 0;
    leftAfterLastLine_ = 0;

    // The lines that a terminal which edits lines completed meanwhile are
    // read through its editing, one byte at a time, as it edited them. Not
    // after the rest of a paste, though: what of it the terminal has not
    // taken in yet would be edited, and maybe cut, as it came in.
    const bool completedLinesRead = editsLines && leftUnedited == 0;
    while (completedLinesRead) {
        const Completed completed = completedInput(fd_);
        if (completed != Completed::Input) {
            if (completed == Completed::HungUp) {
                showPrompt();
                return done(Result::End);
            }
            break;
        }
        unsigned char c = 0;
        const ssize_t count = readWithoutWaiting(c);
        if (nothingWaits(count)) {
            // Taken meanwhile, by a shell that had the terminal while this
            // program was stopped.
            break;
        }
        if (count < 0) {
            showPrompt();
            return done(failedRead(fd_, errno));
        }
        // Nothing read is the end-of-input key.
        const LineEditor::Event event = count > 0 ? progress.takeEdited(c) : progress.takeEndOfInputKey();
        if (event != LineEditor::Event::None) {
            showPrompt();
            return done(event == LineEditor::Event::LineDone ? whole() : Result::End);
        }
    }

    const bool typeaheadEdited = editsLines || lastPutBackEditedLines_;
    Result result = Result::Error;
    int error = 0;
    {
        HeldTerminal terminal(fd_, settings);
        if (!terminal.held()) {
            return Result::Error;
        }
        lastPutBackEditedLines_ = editsLines;
        // The line begun ahead was shown before the prompt, if at all: it is
        // shown after it, where it is edited on.
        const auto showLineBegunAhead = [&] {
            if (echo && (onTerminal || progress.unshown)) {
                editor.show(progress.shown);
            }
        };
        // Counted now, with line editing off, the count takes in a line begun
        // as well; what comes after the prompt is typed at it.
        std::size_t typeahead = waitingBytes(fd_);
        leftUnedited = std::min(leftUnedited, typeahead);
        std::size_t waiting = typeahead;
        showPrompt();
        if (typeahead == 0 && !editor.line().empty()) {
            // All of it handed on with the end-of-input key, and read already.
            showLineBegunAhead();
        }

        while (true) {
            if (waiting == 0) {
                // The echo goes out in one write for all that came together
                // (a paste), and before waiting for more.
                show(terminal.outputStopped());
                waiting = waitingBytes(fd_);
                // Gone on after a stop, the terminal is taken back before
                // what came since is read. The wait tells of a stop that
                // came between one key and the wait for the next only when
                // nothing waits then; keys typed after `fg`, before this
                // program ran again, would be read first: under the shell's
                // settings, with the line not shown again, and with an
                // output that the stop key stopped left stopped. Looked for
                // after the count, so that a stop before it or during it is
                // seen: only what was counted before a stop is read before
                // the terminal is taken back.
                if (terminal.wentOn()) {
                    waiting = 0;
                }
            }
            if (waiting == 0) {
                const HeldTerminal::Wake wake = terminal.waitForInput();
                if (wake == HeldTerminal::Wake::OutputStarted) {
                    continue;
                }
                if (wake == HeldTerminal::Wake::WentOn) {
                    // Gone on after a stop: the terminal is taken back, with
                    // its settings as they are now, and the prompt and the
                    // line shown again on a line of their own, whatever was
                    // written over them meanwhile.
                    const TerminalAccess access = terminal.takeBack();
                    if (access != TerminalAccess::Held) {
                        error = errno;
                        result = access == TerminalAccess::Failed ? Result::Error : Result::End;
                        break;
                    }
                    echo = (terminal.settings().c_lflag & ECHO) != 0;
                    editor.retune(EditingKeys::of(terminal.settings()), echo);
                    show();
                    // The prompt comes back on the screen: where the
                    // caller's output goes elsewhere (through tee, say), it
                    // is written here, so that output holds it once.
                    if (onTerminal) {
                        writeAll(echoDescriptor(), "\n");
                        showPrompt();
                    } else if (echo || !prompt.empty()) {
                        writeAll(echoDescriptor(), "\n" + std::string(prompt));
                    }
                    if (echo) {
                        editor.showAgainFrom(prompt.size(), progress.shown);
                    }
                    continue;
                }
            }
            unsigned char c = 0;
            const ssize_t count = readWithoutWaiting(c);
            if (nothingWaits(count)) {
                // What was seen waiting is gone: a stop came before it was
                // read, and the shell that had the terminal meanwhile took
                // it. Waiting again takes the terminal back first; a read
                // that waited here would wait under the shell's settings.
                waiting = 0;
                typeahead = 0;
                leftUnedited = 0;
                continue;
            }
            if (count <= 0) {
                // A terminal that has hung up reads as empty; a pseudo-terminal
                // whose other side is gone fails with EIO.
                error = count == 0 ? 0 : errno;
                result = count == 0 ? Result::End : failedRead(fd_, error);
                break;
            }
            if (waiting > 0) {
                --waiting;
            }

            LineEditor::Event event = LineEditor::Event::None;
            if (typeahead == 0) {
                event = editor.take(c, progress.shown);
            } else {
                --typeahead;
                if (leftUnedited > 0) {
                    --leftUnedited;
                    event = progress.takeUnshown(c);
                } else if (completedLinesRead) {
                    // The line still open when the terminal stopped editing
                    // lines: edited and shown by it, with no end-of-input
                    // key in it (that would have completed it).
                    event = progress.takeEdited(c);
                } else if (typeaheadEdited) {
                    // Edited by a terminal that edited lines, whose lines
                    // were not read as it completed them (it has switched
                    // that off since, or they came after the rest of a
                    // paste): it kept the end-of-input key as a NUL byte.
                    event = c == '\0' ? progress.takeEndOfInputKey() : progress.takeEdited(c);
                } else {
                    // Shown already, by a terminal that did not edit it.
                    std::string notShown;
                    event = editor.take(c, notShown);
                }
                if (echo && event == LineEditor::Event::LineDone && progress.unshown) {
                    editor.show(progress.shown);
                    progress.shown += '\n';
                } else if (event == LineEditor::Event::None && typeahead == 0) {
                    showLineBegunAhead();
                }
            }

            if (event == LineEditor::Event::Signal) {
                // The terminal starts a stopped output at a signal key too.
                terminal.startOutput();
                show();
                terminal.sendKeySignal(editor.signal());
            } else if (event == LineEditor::Event::StopOutput) {
                terminal.stopOutput();
            } else if (event == LineEditor::Event::StartOutput) {
                terminal.startOutput();
            } else if (event == LineEditor::Event::LineDone) {
                result = whole();
                break;
            } else if (event == LineEditor::Event::EndOfInput) {
                result = Result::End;
                break;
            }
        }
        show(terminal.outputStopped());
        if (result != Result::Error) {
            leftAfterLastLine_ = waitingBytes(fd_);
        }
    }
    errno = error;
    return done(result);
}
