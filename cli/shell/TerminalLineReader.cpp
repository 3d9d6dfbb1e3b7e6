#include "cli/shell/TerminalLineReader.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t TAB_WIDTH = 8;

// The longest line, in bytes without its line end, that a terminal which
// edits its lines hands over whole. Such a terminal keeps at most 4095 bytes
// of a line and drops the rest without a word, so a line of 4095 bytes read
// from it may have been cut.
constexpr std::size_t TERMINAL_LINE_MAX = 4094;

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

bool isContinuation(unsigned char c)
{
    return (c & 0xc0) == 0x80;
}

// Screen columns of a byte other than a tab: a control character shows as ^X,
// a UTF-8 character takes the column of its first byte.
std::size_t columnsOf(unsigned char c)
{
    return isControl(c) ? 2 : isContinuation(c) ? 0 : 1;
}

// Word erase stops at what is neither a letter, a digit nor '_', as the
// terminal's does; a character beyond ASCII is taken for a letter.
bool isWordPart(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

void appendShown(unsigned char c, std::string& echo)
{
    if (c != '\t' && isControl(c)) {
        echo += '^';
        echo += static_cast<char>(c ^ 0x40);
    } else {
        echo += static_cast<char>(c);
    }
}

bool is(const std::optional<unsigned char>& key, unsigned char c)
{
    return key && *key == c;
}

}  // namespace

EditingKeys EditingKeys::of(const termios& settings)
{
    const auto key = [&settings](int index) -> std::optional<unsigned char> {
        const cc_t value = settings.c_cc[index];
        if (value == _POSIX_VDISABLE) {
            return std::nullopt;
        }
        return static_cast<unsigned char>(value);
    };
    EditingKeys keys;
    keys.erase = key(VERASE);
    keys.kill = key(VKILL);
    keys.endOfInput = key(VEOF);
    if ((settings.c_lflag & IEXTEN) != 0) {
        keys.wordErase = key(VWERASE);
        keys.literalNext = key(VLNEXT);
        keys.reprint = key(VREPRINT);
    }
    if ((settings.c_lflag & ISIG) != 0) {
        keys.interrupt = key(VINTR);
        keys.quit = key(VQUIT);
        keys.suspend = key(VSUSP);
    }
    keys.flushOnSignal = (settings.c_lflag & NOFLSH) == 0;
    keys.ignoreReturn = (settings.c_iflag & IGNCR) != 0;
    keys.returnToNewline = (settings.c_iflag & ICRNL) != 0;
    keys.newlineToReturn = (settings.c_iflag & INLCR) != 0;
    return keys;
}

LineEditor::LineEditor(const EditingKeys& keys, std::size_t startColumn, bool echo)
    : keys_(keys), startColumn_(startColumn), echo_(echo)
{
}

void LineEditor::retune(const EditingKeys& keys, bool echo)
{
    keys_ = keys;
    echo_ = echo;
}

LineEditor::Event LineEditor::take(unsigned char c, std::string& echo)
{
    if (literalNext_) {
        literalNext_ = false;
        insert(c);
        if (echo_) {
            appendShown(c, echo);
        }
        return Event::None;
    }
    // The signal keys come first, as typed; then Return and newline are
    // mapped as the terminal maps them, and the rest is editing.
    const int signal = is(keys_.interrupt, c) ? SIGINT : is(keys_.quit, c) ? SIGQUIT : is(keys_.suspend, c) ? SIGTSTP : 0;
    if (signal != 0) {
        if (echo_) {
            appendShown(c, echo);
        }
        if (keys_.flushOnSignal) {
            line_.clear();
        }
        signal_ = signal;
        return Event::Signal;
    }
    if (c == '\r') {
        if (keys_.ignoreReturn) {
            return Event::None;
        }
        c = keys_.returnToNewline ? '\n' : c;
    } else if (c == '\n' && keys_.newlineToReturn) {
        c = '\r';
    }
    if (is(keys_.erase, c)) {
        if (!line_.empty()) {
            eraseLastCharacter(echo);
        }
        return Event::None;
    }
    if (is(keys_.kill, c)) {
        while (!line_.empty()) {
            eraseLastCharacter(echo);
        }
        return Event::None;
    }
    if (is(keys_.wordErase, c)) {
        // The blanks and signs before the cursor, then the word before them.
        bool inWord = false;
        while (!line_.empty()) {
            if (isWordPart(static_cast<unsigned char>(line_[lastCharacterStart()]))) {
                inWord = true;
            } else if (inWord) {
                break;
            }
            eraseLastCharacter(echo);
        }
        return Event::None;
    }
    if (is(keys_.literalNext, c)) {
        literalNext_ = true;
        if (echo_) {
            // A caret that the next character overwrites.
            echo += "^\b";
        }
        return Event::None;
    }
    if (echo_ && is(keys_.reprint, c)) {
        appendShown(c, echo);
        echo += '\n';
        // The line is shown again from the first column: tabs count from there now.
        startColumn_ = 0;
        show(echo);
        return Event::None;
    }
    if (c == '\n') {
        if (echo_) {
            echo += '\n';
        }
        return Event::LineDone;
    }
    if (is(keys_.endOfInput, c)) {
        // On a line begun, the terminal would only hand on what is typed so
        // far, which a reader of whole lines keeps waiting on anyway.
        return line_.empty() ? Event::EndOfInput : Event::None;
    }
    insert(c);
    if (echo_) {
        appendShown(c, echo);
    }
    return Event::None;
}

void LineEditor::insert(unsigned char c)
{
    line_ += static_cast<char>(c);
}

void LineEditor::show(std::string& echo) const
{
    for (const char c : line_) {
        appendShown(static_cast<unsigned char>(c), echo);
    }
}

// Where the last character begins: a UTF-8 character goes as a whole; a byte
// that is not part of one goes alone. Not to be called on an empty line.
std::size_t LineEditor::lastCharacterStart() const
{
    const std::size_t last = line_.size() - 1;
    std::size_t start = last;
    while (start > 0 && last - start < 3 && isContinuation(static_cast<unsigned char>(line_[start]))) {
        --start;
    }
    return start < last && static_cast<unsigned char>(line_[start]) >= 0xc0 ? start : last;
}

void LineEditor::eraseLastCharacter(std::string& echo)
{
    const std::size_t start = lastCharacterStart();
    const auto c = static_cast<unsigned char>(line_[start]);
    if (echo_) {
        if (c == '\t') {
            // Back to the column where the tab began: counted from the tab
            // before it, which ends on a tab stop, or else from the line's
            // first column.
            std::size_t column = 0;
            std::size_t at = start;
            bool afterTab = false;
            while (at > 0 && !afterTab) {
                const auto before = static_cast<unsigned char>(line_[--at]);
                afterTab = before == '\t';
                column += afterTab ? 0 : columnsOf(before);
            }
            if (!afterTab) {
                column += startColumn_;
            }
            echo.append(TAB_WIDTH - column % TAB_WIDTH, '\b');
        } else {
            for (std::size_t i = 0; i < columnsOf(c); ++i) {
                echo += "\b \b";
            }
        }
    }
    line_.erase(start);
}

// ---------------------------------------------------------------------------

namespace {

// What a signal handler needs while a line is read. Only one line is read at
// a time: the program has one terminal. Written only while `reading` is off.
struct ReadingTerminal {
    int fd = -1;
    termios saved{};
    termios editingOff{};
    int wakeFd = -1;  // told when the program goes on after a stop
};
ReadingTerminal readingTerminal;
std::atomic<bool> reading{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read in signal handlers");

bool setTerminal(int fd, const termios& settings)
{
    int result;
    do {
        result = tcsetattr(fd, TCSANOW, &settings);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool sameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Whether this process group is the one the terminal `fd` reads for and
// takes settings from without a stop.
bool inForeground(int fd)
{
    const pid_t group = tcgetpgrp(fd);
    return group >= 0 && group == getpgrp();
}

// The settings under which the reader edits the line itself: the terminal
// passes on every byte at once, shows nothing, and sends no signal for a
// key, so that literal next can take any key; the reader sends the signals
// of the signal keys itself, in the order typed. Return and newline come as
// typed, for the same reason.
termios withEditingOff(const termios& settings)
{
    termios off = settings;
    off.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN | ISIG);
    off.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
    off.c_cc[VMIN] = 1;
    off.c_cc[VTIME] = 0;
    return off;
}

// Where a signal handler tells the reader that the program goes on after a
// stop: a pipe made once, that no write to ever waits on.
int wakePipe(bool readEnd)
{
    static const std::array<int, 2> ends = [] {
        std::array<int, 2> fds{-1, -1};
        if (pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
            fds = {-1, -1};
        }
        return fds;
    }();
    return readEnd ? ends[0] : ends[1];
}

// The signals whose default action ends or stops the program; SIGKILL and
// SIGSTOP cannot be caught, and leave the terminal as it is.
const std::vector<int>& endingSignals()
{
    static const std::vector<int> signals = [] {
        std::vector<int> all{SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                             SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ,
                             SIGVTALRM, SIGPROF, SIGIO, SIGPWR,  SIGSYS,  SIGTSTP, SIGTTIN, SIGTTOU};
#ifdef SIGSTKFLT
        all.push_back(SIGSTKFLT);
#endif
        for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
            all.push_back(signal);
        }
        return all;
    }();
    return signals;
}

// The signals that putBackOnSignal() handles while the terminal is held:
// those the program had left to their default action. Only the reader's
// thread writes it.
std::array<bool, NSIG> handledHere{};

void setDisposition(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void putBackOnSignal(int signal);

// Leaves the signals handled here to their default action again.
void unhandleSignals()
{
    for (const int signal : endingSignals()) {
        if (handledHere[signal]) {
            setDisposition(signal, SIG_DFL);
            handledHere[signal] = false;
        }
    }
}

// Puts the terminal's settings back and lets the signal do what it would have
// done without this handler: end the program (with a core where it dumps
// one), or stop it. The settings are touched only from the foreground, where
// that never stops the program: in the background they are the foreground
// job's, and a handler stopped there would keep the program from ending.
// Once a stopped program goes on, the reader is told to take the terminal
// back.
void putBackOnSignal(int signal)
{
    const int savedErrno = errno;
    if (reading.load() && inForeground(readingTerminal.fd)) {
        setTerminal(readingTerminal.fd, readingTerminal.saved);
    }
    setDisposition(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    // Only a stop comes back here, once the program is continued (or at once
    // when the stop was not for this process group to take).
    setDisposition(signal, putBackOnSignal);
    if (reading.load()) {
        const char wake = 0;
        const ssize_t ignored = write(readingTerminal.wakeFd, &wake, 1);
        static_cast<void>(ignored);
    }
    errno = savedErrno;
}

// Handles, while the terminal is held, the signals that are handled by
// default: one that the program was started with ignored stays ignored, and
// one that some other part handles is left to it.
void handleSignals()
{
    for (const int signal : endingSignals()) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
            current.sa_handler == SIG_DFL) {
            handledHere[signal] = true;
            setDisposition(signal, putBackOnSignal);
        }
    }
}

// Sends `signal` as the terminal sends a signal key's: to its foreground
// process group.
void sendKeySignal(int fd, int signal)
{
    const pid_t group = tcgetpgrp(fd);
    kill(group > 0 ? -group : 0, signal);
}

// How the program may read its terminal.
enum class Access {
    Held,     // in the foreground of its controlling terminal: it edits lines
    AsGiven,  // another terminal, or one the kernel lets it read as it is
    Failed,   // a read from here would fail (errno)
};

// Waits until the program may read the terminal `fd`. At its controlling
// terminal that is once its process group is the foreground one: until then
// it stops as a read from the background stops it (SIGTTIN), and is told
// EIO where such a read fails instead (SIGTTIN ignored or blocked, an
// orphaned process group). A read of nothing is that read: the kernel
// decides, as for any other.
Access waitForForeground(int fd)
{
    if (tcgetsid(fd) != getsid(0)) {
        return Access::AsGiven;
    }
    while (!inForeground(fd)) {
        unsigned char none = 0;
        if (read(fd, &none, 0) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Access::Failed;
        }
        // Let through without a stop: a terminal with no foreground group.
        if (!inForeground(fd)) {
            return Access::AsGiven;
        }
    }
    return Access::Held;
}

// The terminal as the reader holds it while it edits a line itself: its line
// editing off, and its settings put back when the reader lets go, or before
// the program dies or stops of a signal in between.
class HeldTerminal {
public:
    HeldTerminal(int fd, const termios& settings) : fd_(fd) { hold(settings); }
    ~HeldTerminal()
    {
        if (held_) {
            const int savedErrno = errno;
            // Back before `reading` goes off: a signal in between puts back again.
            if (inForeground(fd_)) {
                setTerminal(fd_, readingTerminal.saved);
            }
            reading.store(false);
            unhandleSignals();
            errno = savedErrno;
        }
    }
    HeldTerminal(const HeldTerminal&) = delete;
    HeldTerminal& operator=(const HeldTerminal&) = delete;

    bool held() const { return held_; }
    const termios& settings() const { return readingTerminal.saved; }

    // Waits for a byte to read, true; false when the program went on after a
    // stop and the terminal must be taken back first.
    bool waitForInput() const
    {
        const int wake = wakePipe(true);
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake, POLLIN, 0}};
        while (true) {
            if (poll(fds, wake >= 0 ? 2 : 1, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return true;  // the read tells what is wrong
            }
            if (fds[1].revents != 0) {
                char drained[64];
                while (read(wake, drained, sizeof drained) > 0) {
                }
                return false;
            }
            if (fds[0].revents != 0) {
                return true;
            }
        }
    }

    // Takes the terminal back after a stop, once the program is in the
    // foreground again, with its settings read afresh when someone changed
    // them meanwhile.
    Access takeBack()
    {
        reading.store(false);
        unhandleSignals();
        held_ = false;
        const Access access = waitForForeground(fd_);
        if (access != Access::Held) {
            return access;
        }
        termios now{};
        if (tcgetattr(fd_, &now) != 0) {
            return Access::Failed;
        }
        hold(sameSettings(now, readingTerminal.editingOff) ? readingTerminal.saved : now);
        return held_ ? Access::Held : Access::Failed;
    }

private:
    void hold(const termios& settings)
    {
        readingTerminal.fd = fd_;
        readingTerminal.saved = settings;
        readingTerminal.editingOff = withEditingOff(settings);
        readingTerminal.wakeFd = wakePipe(false);
        reading.store(true);
        handleSignals();
        held_ = setTerminal(fd_, readingTerminal.editingOff);
        if (!held_) {
            reading.store(false);
            unhandleSignals();
        }
    }

    int fd_;
    bool held_ = false;
};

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
// terminal that edits lines), -1 on an error (errno).
ssize_t readByte(int fd, unsigned char& c)
{
    while (true) {
        const ssize_t count = read(fd, &c, 1);
        if (count >= 0) {
            return count;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd readable{fd, POLLIN, 0};
            poll(&readable, 1, -1);
        } else if (errno != EINTR) {
            return -1;
        }
    }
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

// One line as it is read: the editor, the echo not written yet, and what is
// known of where its bytes came from.
struct LineInProgress {
    explicit LineInProgress(LineEditor editor) : editor(std::move(editor)) {}

    LineEditor editor;
    std::string shown;          // echo not written yet
    bool unshown = false;       // holds typeahead that no one has shown
    std::size_t edited = 0;     // bytes the terminal edited itself
    bool mayHaveBeenCut = false;

    // Takes a byte the terminal has already edited and shown, as it is.
    LineEditor::Event takeEdited(unsigned char c)
    {
        if (c == '\n') {
            return LineEditor::Event::LineDone;
        }
        editor.insert(c);
        if (++edited > TERMINAL_LINE_MAX) {
            mayHaveBeenCut = true;
        }
        return LineEditor::Event::None;
    }

    // Takes the end-of-input key as a terminal that edits lines took it: the
    // end on an empty line; on a line begun it only handed on the line so far.
    LineEditor::Event takeEndOfInputKey() const
    {
        return editor.line().empty() ? LineEditor::Event::EndOfInput : LineEditor::Event::None;
    }

    // Takes a byte that no one has edited or shown yet, showing nothing.
    LineEditor::Event takeUnshown(unsigned char c)
    {
        std::string notShown;
        unshown = true;
        return editor.take(c, notShown);
    }

    TerminalLineReader::Result result() const
    {
        return mayHaveBeenCut ? TerminalLineReader::Result::MayHaveBeenCut : TerminalLineReader::Result::Line;
    }
};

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
        echoFd_ = -1;
        const int flags = fcntl(fd_, F_GETFL);
        char name[PATH_MAX];
        if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
            echoFd_ = fd_;
        } else if (ttyname_r(fd_, name, sizeof name) == 0) {
            terminalForEcho_.emplace(open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC));
            echoFd_ = terminalForEcho_->get();
        }
    }
    return *echoFd_;
}

bool TerminalLineReader::promptOnTerminal() const
{
    struct stat prompt {};
    struct stat terminal {};
    return promptFd_ >= 0 && fstat(promptFd_, &prompt) == 0 && fstat(fd_, &terminal) == 0 &&
           S_ISCHR(prompt.st_mode) && S_ISCHR(terminal.st_mode) && prompt.st_rdev == terminal.st_rdev;
}

TerminalLineReader::Result TerminalLineReader::readLine(std::string& line, const std::function<void()>& showPrompt,
                                                        std::size_t promptWidth)
{
    line.clear();
    switch (waitForForeground(fd_)) {
    case Access::Held:
        return readEdited(line, showPrompt, promptWidth);
    case Access::AsGiven:
        return readAsGiven(line, showPrompt);
    case Access::Failed:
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
                                                          std::size_t promptWidth)
{
    termios settings{};
    if (tcgetattr(fd_, &settings) != 0) {
        return Result::Error;
    }
    bool echo = (settings.c_lflag & ECHO) != 0;
    int echoFd = echo ? echoDescriptor() : -1;
    const bool onTerminal = promptOnTerminal();
    const bool editsLines = (settings.c_lflag & ICANON) != 0;
    LineInProgress progress(LineEditor(EditingKeys::of(settings), onTerminal ? promptWidth : 0, echo));
    LineEditor& editor = progress.editor;
    const auto show = [&] {
        if (echoFd >= 0 && !progress.shown.empty()) {
            writeAll(echoFd, progress.shown);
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
        const ssize_t count = readByte(fd_, c);
        if (count < 0) {
            showPrompt();
            return done(failedRead(fd_, errno));
        }
        // Nothing read is the end-of-input key.
        const LineEditor::Event event = count > 0 ? progress.takeEdited(c) : progress.takeEndOfInputKey();
        if (event != LineEditor::Event::None) {
            showPrompt();
            return done(event == LineEditor::Event::LineDone ? progress.result() : Result::End);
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
        // Counted now, with line editing off, the count takes in a line begun
        // as well; what comes after the prompt is typed at it.
        std::size_t typeahead = waitingBytes(fd_);
        leftUnedited = std::min(leftUnedited, typeahead);
        std::size_t waiting = typeahead;
        showPrompt();

        while (true) {
            if (waiting == 0) {
                // The echo goes out in one write for all that came together
                // (a paste), and before waiting for more.
                show();
                waiting = waitingBytes(fd_);
            }
            if (waiting == 0 && !terminal.waitForInput()) {
                // Gone on after a stop: the terminal is taken back, with its
                // settings as they are now.
                const Access access = terminal.takeBack();
                if (access != Access::Held) {
                    error = errno;
                    result = access == Access::Failed ? Result::Error : Result::End;
                    break;
                }
                echo = (terminal.settings().c_lflag & ECHO) != 0;
                echoFd = echo ? echoDescriptor() : -1;
                editor.retune(EditingKeys::of(terminal.settings()), echo);
                continue;
            }
            unsigned char c = 0;
            const ssize_t count = readByte(fd_, c);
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
                } else if (echo && event == LineEditor::Event::None && typeahead == 0 &&
                           (onTerminal || progress.unshown)) {
                    // The line begun ahead was shown before the prompt, if at
                    // all: it is shown after it, where it is edited on.
                    editor.show(progress.shown);
                }
            }

            if (event == LineEditor::Event::Signal) {
                show();
                sendKeySignal(fd_, editor.signal());
            } else if (event == LineEditor::Event::LineDone) {
                result = progress.result();
                break;
            } else if (event == LineEditor::Event::EndOfInput) {
                result = Result::End;
                break;
            }
        }
        show();
        if (result != Result::Error) {
            leftAfterLastLine_ = waitingBytes(fd_);
        }
    }
    errno = error;
    return done(result);
}
