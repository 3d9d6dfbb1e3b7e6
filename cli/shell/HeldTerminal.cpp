#include "cli/shell/HeldTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

namespace {

// What a signal handler needs while a line is read. Only one line is read at
// a time: the program has one terminal. Written only while `reading` is off.
struct ReadingTerminal {
    int fd = -1;
    termios saved{};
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

// Puts the terminal's own settings back, from the foreground only: there it
// never stops the program, while in the background the settings are the
// foreground job's, and a program stopped there for touching them could not
// end. Safe in a signal handler.
void putBackFromForeground()
{
    if (inForeground(readingTerminal.fd)) {
        setTerminal(readingTerminal.fd, readingTerminal.saved);
    }
}

// The settings under which the reader edits the line itself: the terminal
// passes on every byte at once, shows nothing, and acts on no key (no signal
// key, no output key), so that literal next can take any key; the reader
// acts on those keys itself, in the order typed. Return and newline come as
// typed, for the same reason.
termios withEditingOff(const termios& settings)
{
    termios off = settings;
    off.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN | ISIG);
    off.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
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

void drainWakes()
{
    char drained[64];
    while (read(wakePipe(true), drained, sizeof drained) > 0) {
    }
}

void wakeReader()
{
    if (reading.load()) {
        const char wake = 0;
        const ssize_t ignored = write(readingTerminal.wakeFd, &wake, 1);
        static_cast<void>(ignored);
    }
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

// The signals handled here while the terminal is held: those the program had
// left to their default action. Only the reader's thread writes it.
std::array<bool, NSIG> handledHere{};

void setDisposition(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Puts the terminal's settings back and lets the signal do what it would have
// done without this handler: end the program (with a core where it dumps
// one), or stop it. Once a stopped program goes on, the reader is told to
// take the terminal back.
void putBackOnSignal(int signal)
{
    const int savedErrno = errno;
    if (reading.load()) {
        putBackFromForeground();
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
    wakeReader();
    errno = savedErrno;
}

// A program stopped where no handler could see it (SIGSTOP) learns that it
// goes on from SIGCONT: meanwhile its shell may have put its own settings on
// the terminal, and written over the line.
void wakeOnContinue(int)
{
    const int savedErrno = errno;
    wakeReader();
    errno = savedErrno;
}

// Handles, while the terminal is held, the signals that are handled by
// default: one that the program was started with ignored stays ignored, and
// one that some other part handles is left to it.
void handleSignals()
{
    const auto handle = [](int signal, void (*handler)(int)) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
            current.sa_handler == SIG_DFL) {
            handledHere[signal] = true;
            setDisposition(signal, handler);
        }
    };
    for (const int signal : endingSignals()) {
        handle(signal, putBackOnSignal);
    }
    handle(SIGCONT, wakeOnContinue);
}

// Leaves the signals handled here to their default action again.
void unhandleSignals()
{
    for (int signal = 1; signal < NSIG; ++signal) {
        if (handledHere[signal]) {
            setDisposition(signal, SIG_DFL);
            handledHere[signal] = false;
        }
    }
}

}  // namespace

TerminalAccess waitForForeground(int fd)
{
    if (tcgetsid(fd) != getsid(0)) {
        return TerminalAccess::AsGiven;
    }
    while (!inForeground(fd)) {
        // A read of nothing is a read from the background: the kernel
        // decides, as for any other.
        unsigned char none = 0;
        if (read(fd, &none, 0) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return TerminalAccess::Failed;
        }
        // Let through without a stop: a terminal with no foreground group.
        if (!inForeground(fd)) {
            return TerminalAccess::AsGiven;
        }
    }
    return TerminalAccess::Held;
}

HeldTerminal::HeldTerminal(int fd, const termios& settings) : fd_(fd)
{
    hold(settings);
}

HeldTerminal::~HeldTerminal()
{
    if (held_) {
        const int savedErrno = errno;
        // Back before `reading` goes off: a signal in between puts back again.
        putBackFromForeground();
        letGo();
        errno = savedErrno;
    }
}

const termios& HeldTerminal::settings() const
{
    return readingTerminal.saved;
}

void HeldTerminal::hold(const termios& settings)
{
    drainWakes();
    readingTerminal.fd = fd_;
    readingTerminal.saved = settings;
    readingTerminal.wakeFd = wakePipe(false);
    reading.store(true);
    handleSignals();
    outputStopped_ = false;
    held_ = apply(withEditingOff(settings));
    if (!held_) {
        letGo();
    }
}

bool HeldTerminal::apply(const termios& settings)
{
    applied_ = settings;
    return setTerminal(fd_, settings);
}

void HeldTerminal::letGo()
{
    reading.store(false);
    unhandleSignals();
    held_ = false;
}

HeldTerminal::Wake HeldTerminal::waitForInput()
{
    while (true) {
        // Once stopped, the output goes on when the terminal's own start key
        // (or, with IXANY, any key) starts it: it takes those keys itself then.
        pollfd fds[3] = {{fd_, POLLIN, 0}, {wakePipe(true), POLLIN, 0}, {outputStopped_ ? fd_ : -1, POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Wake::Input;  // the read tells what is wrong
        }
        if (fds[1].revents != 0) {
            drainWakes();
            return Wake::WentOn;
        }
        if ((fds[2].revents & POLLOUT) != 0) {
            startOutput();
            return Wake::OutputStarted;
        }
        if (fds[0].revents != 0) {
            return Wake::Input;
        }
    }
}

bool HeldTerminal::wentOn() const
{
    pollfd wake{wakePipe(true), POLLIN, 0};
    return poll(&wake, 1, 0) == 1;
}

TerminalAccess HeldTerminal::takeBack()
{
    // Its settings were put back before a stop that a handler saw; after
    // one it could not see (SIGSTOP) they are as it left them, unless its
    // shell put its own back.
    letGo();
    const TerminalAccess access = waitForForeground(fd_);
    if (access != TerminalAccess::Held) {
        return access;
    }
    termios now{};
    if (tcgetattr(fd_, &now) != 0) {
        return TerminalAccess::Failed;
    }
    hold(sameSettings(now, applied_) ? readingTerminal.saved : now);
    return held_ ? TerminalAccess::Held : TerminalAccess::Failed;
}

// The terminal stops its output, in its own way, only for a stop key that it
// takes itself with its output's keys on (IXON); a stop by tcflow() would be
// one that its start key cannot end once the terminal is let go. So the stop
// key is handed to it as if typed (TIOCSTI), and its output's keys stay on
// until the output goes on: switching them off would start it again.
void HeldTerminal::stopOutput()
{
    const termios& own = readingTerminal.saved;
    if (outputStopped_ || (own.c_iflag & IXON) == 0) {
        return;
    }
    termios withOutputKeys = withEditingOff(own);
    withOutputKeys.c_iflag |= IXON;
    const char key = static_cast<char>(own.c_cc[VSTOP]);
    if (!apply(withOutputKeys)) {
        return;
    }
    if (ioctl(fd_, TIOCSTI, &key) != 0) {
        // Where the system lets no program type into its terminal, the
        // output goes on rather than stop in a way only kitsh could end.
        apply(withEditingOff(own));
        return;
    }
    outputStopped_ = true;
}

// The output's keys switched off start an output that the stop key stopped.
void HeldTerminal::startOutput()
{
    if (outputStopped_) {
        outputStopped_ = !apply(withEditingOff(readingTerminal.saved));
    }
}

void HeldTerminal::sendKeySignal(int signal) const
{
    const pid_t group = tcgetpgrp(fd_);
    kill(group > 0 ? -group : 0, signal);
}
