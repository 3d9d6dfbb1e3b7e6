#include "cli/shell/TerminalLineReader.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>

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
    const bool extended = (settings.c_lflag & IEXTEN) != 0;
    EditingKeys keys;
    keys.erase = key(VERASE);
    keys.kill = key(VKILL);
    keys.endOfInput = key(VEOF);
    if (extended) {
        keys.wordErase = key(VWERASE);
        keys.literalNext = key(VLNEXT);
        keys.reprint = key(VREPRINT);
    }
    return keys;
}

LineEditor::LineEditor(const EditingKeys& keys, std::size_t startColumn, bool echo)
    : keys_(keys), startColumn_(startColumn), echo_(echo)
{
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

// The signals on which the terminal gets its settings back before the
// program dies of them (or stops, SIGTSTP) while a line is being read.
constexpr int PUT_BACK_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// What a signal handler needs while a line is read. Only one line is read at
// a time: the program has one terminal. Written only while `reading` is off.
struct ReadingTerminal {
    int fd = -1;
    int echoFd = -1;  // -1: nothing is shown
    termios saved{};
    termios editingOff{};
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

// Shows the key that sent `signal`, as the terminal shows it when it echoes
// (^C); it no longer does so itself while it does not edit lines.
void showSignalKey(int signal)
{
    const int index = signal == SIGINT ? VINTR : signal == SIGQUIT ? VQUIT : signal == SIGTSTP ? VSUSP : -1;
    if (index < 0 || readingTerminal.echoFd < 0 || readingTerminal.saved.c_cc[index] == _POSIX_VDISABLE) {
        return;
    }
    const auto key = static_cast<unsigned char>(readingTerminal.saved.c_cc[index]);
    const char shown[2] = {isControl(key) ? '^' : static_cast<char>(key), static_cast<char>(key ^ 0x40)};
    const ssize_t ignored = write(readingTerminal.echoFd, shown, isControl(key) ? 2 : 1);
    static_cast<void>(ignored);
}

void putBackOnSignal(int signal, siginfo_t* info, void*);

void handleWithPutBack(int signal)
{
    struct sigaction action {};
    action.sa_sigaction = putBackOnSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Puts the terminal's settings back and lets the signal do what it would have
// done without this handler: end the program, or stop it. Once a stopped
// program goes on, the line's reading goes on as it was.
void putBackOnSignal(int signal, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    if (reading.load()) {
        // A key's signal comes from the kernel; a kill(1) is not shown.
        if (info != nullptr && info->si_code == SI_KERNEL) {
            showSignalKey(signal);
        }
        setTerminal(readingTerminal.fd, readingTerminal.saved);
    }
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    // Only a stop comes back here, once the program is continued (or at once
    // when the stop was not for this process group to take).
    handleWithPutBack(signal);
    if (reading.load()) {
        setTerminal(readingTerminal.fd, readingTerminal.editingOff);
    }
    errno = savedErrno;
}

// Handles the signals that are handled by default: one that the program was
// started with ignored stays ignored, and one that some other part handles is
// left to it.
void putBackOnSignals()
{
    for (const int signal : PUT_BACK_SIGNALS) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
            current.sa_handler == SIG_DFL) {
            handleWithPutBack(signal);
        }
    }
}

// Switches the terminal's line editing off for its lifetime, and puts its
// settings back on every way out, a signal's included.
class EditingOff {
public:
    EditingOff(int fd, const termios& saved, int echoFd) : fd_(fd), saved_(saved)
    {
        termios off = saved;
        off.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
        off.c_cc[VMIN] = 1;
        off.c_cc[VTIME] = 0;
        readingTerminal.fd = fd;
        readingTerminal.echoFd = echoFd;
        readingTerminal.saved = saved;
        readingTerminal.editingOff = off;
        reading.store(true);
        on_ = setTerminal(fd, off);
        if (!on_) {
            reading.store(false);
        }
    }
    ~EditingOff()
    {
        if (on_) {
            const int savedErrno = errno;
            // Back before `reading` goes off: a signal in between puts back again.
            setTerminal(fd_, saved_);
            reading.store(false);
            errno = savedErrno;
        }
    }
    EditingOff(const EditingOff&) = delete;
    EditingOff& operator=(const EditingOff&) = delete;

    bool on() const { return on_; }

private:
    int fd_;
    termios saved_;
    bool on_ = false;
};

// The number of bytes that can be read from `fd` without waiting.
int waitingBytes(int fd)
{
    int count = 0;
    return ioctl(fd, FIONREAD, &count) == 0 && count > 0 ? count : 0;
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

// Reads one byte: 1, 0 at the end of input, -1 on an error (errno).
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

}  // namespace

TerminalLineReader::TerminalLineReader(int fd) : fd_(fd) {}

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

TerminalLineReader::Result TerminalLineReader::readLine(std::string& line, const std::function<void()>& showPrompt,
                                                        std::size_t promptWidth)
{
    line.clear();
    termios saved{};
    if (tcgetattr(fd_, &saved) != 0) {
        return Result::Error;
    }
    putBackOnSignals();
    const bool echo = (saved.c_lflag & ECHO) != 0;
    const int echoFd = echo ? echoDescriptor() : -1;
    // What waits to be read came while a command ran, or before the first
    // prompt. If the terminal edited lines then, it has edited and shown it
    // already, and may have cut a long line of it.
    const bool typeaheadEdited = (saved.c_lflag & ICANON) != 0 || lastPutBackEditedLines_;

    Result result = Result::Error;
    int error = 0;
    {
        EditingOff editingOff(fd_, saved, echoFd);
        if (!editingOff.on()) {
            return Result::Error;
        }
        lastPutBackEditedLines_ = (saved.c_lflag & ICANON) != 0;
        // Counted now, with line editing off, the count takes in a line begun
        // as well; what comes after the prompt is typed at it.
        std::size_t typeahead = static_cast<std::size_t>(waitingBytes(fd_));
        // First in it, what was left after the last line (the next lines of
        // a paste): it came while this reader read, so no one has edited or
        // shown it, and nothing after it can have been cut while it waited.
        // Unless a command has read some of it: then it is all taken as
        // typed while the command ran.
        std::size_t leftUnedited = leftAfterLastLine_ <= typeahead ? leftAfterLastLine_ : 0;
        leftAfterLastLine_ = 0;
        std::size_t waiting = typeahead;
        showPrompt();

        LineEditor editor(EditingKeys::of(saved), promptWidth, echo);
        std::string shown;  // echo not written yet
        bool lineUnshown = false;  // the line holds typeahead that no one has shown
        std::size_t editedInLine = 0;
        bool mayHaveBeenCut = false;
        const auto show = [&] {
            if (echoFd >= 0 && !shown.empty()) {
                writeAll(echoFd, shown);
            }
            shown.clear();
        };
        while (true) {
            if (waiting == 0) {
                // The echo goes out in one write for all that came together
                // (a paste), and before waiting for more.
                show();
                waiting = static_cast<std::size_t>(waitingBytes(fd_));
            }
            unsigned char c = 0;
            const ssize_t count = readByte(fd_, c);
            if (count <= 0) {
                // A terminal that has hung up reads as empty; a pseudo-terminal
                // whose other side is gone fails with EIO.
                error = errno;
                result = count == 0 || error == EIO ? Result::End : Result::Error;
                break;
            }
            if (waiting > 0) {
                --waiting;
            }

            LineEditor::Event event = LineEditor::Event::None;
            if (typeahead == 0) {
                event = editor.take(c, shown);
            } else {
                --typeahead;
                std::string notShown;
                if (leftUnedited > 0) {
                    --leftUnedited;
                    lineUnshown = true;
                    event = editor.take(c, notShown);
                } else if (typeaheadEdited) {
                    // Already edited: taken as it is. The terminal keeps the
                    // end-of-input key as a NUL byte; on a line begun it only
                    // handed on the line so far.
                    if (c == '\n') {
                        event = LineEditor::Event::LineDone;
                    } else if (c == '\0') {
                        event = editor.line().empty() ? LineEditor::Event::EndOfInput : LineEditor::Event::None;
                    } else {
                        editor.insert(c);
                    }
                    if (c != '\n' && ++editedInLine > TERMINAL_LINE_MAX) {
                        mayHaveBeenCut = true;
                    }
                } else {
                    // Shown already, by a terminal that did not edit it.
                    event = editor.take(c, notShown);
                }
                if (echo && event == LineEditor::Event::LineDone && lineUnshown) {
                    editor.show(shown);
                    shown += '\n';
                } else if (echo && event == LineEditor::Event::None && typeahead == 0) {
                    // The line begun ahead was shown before the prompt, if at
                    // all: it is shown after it, where it is edited on.
                    editor.show(shown);
                }
            }

            if (event == LineEditor::Event::LineDone) {
                line = editor.line();
                result = mayHaveBeenCut ? Result::MayHaveBeenCut : Result::Line;
                break;
            }
            if (event == LineEditor::Event::EndOfInput) {
                result = Result::End;
                break;
            }
        }
        show();
        if (result != Result::Error) {
            leftAfterLastLine_ = static_cast<std::size_t>(waitingBytes(fd_));
        }
    }
    errno = error;
    return result;
}
