#pragma once

#include <termios.h>

// How the program may read its terminal.
enum class TerminalAccess {
    Held,     // in the foreground of its controlling terminal: it may edit lines itself
    AsGiven,  // another terminal, or one the kernel lets it read as it is
    Failed,   // a read from here would fail (errno)
};

// Waits until the program may read the terminal `fd`. At its controlling
// terminal that is once its process group is the foreground one: until then
// it stops as a read from the background stops it (SIGTTIN), and is told
// EIO where such a read fails instead (SIGTTIN ignored or blocked, an
// orphaned process group).
TerminalAccess waitForForeground(int fd);

// The program's controlling terminal while the program edits a line itself:
// the terminal passes on every byte at once, shows nothing and acts on no
// key, so that literal next can take any key. Its own settings are put back
// when it is let go, and before the program dies or stops of a signal in
// between, but only from the foreground: in the background they are the
// foreground job's. Only one terminal is held at a time.
class HeldTerminal {
public:
    // Holds `fd`, whose own settings are `settings`; held() tells whether it could.
    HeldTerminal(int fd, const termios& settings);
    ~HeldTerminal();
    HeldTerminal(const HeldTerminal&) = delete;
    HeldTerminal& operator=(const HeldTerminal&) = delete;

    bool held() const { return held_; }
    // The terminal's own settings, which it is given back.
    const termios& settings() const;

    enum class Wake {
        Input,          // a byte to read (or the read tells what is wrong)
        WentOn,         // the program went on after a stop: takeBack()
        OutputStarted,  // an output stopped with stopOutput() goes on again
    };
    Wake waitForInput();
    // Whether the program went on after a stop that waitForInput() has not
    // told yet; it tells it at once.
    bool wentOn() const;

    // Takes the terminal back once the program went on after a stop, as at
    // the start of a line: in the foreground again, with its settings read
    // afresh (someone may have changed them meanwhile).
    TerminalAccess takeBack();

    // Stops and starts the terminal's output as its own keys do. A stop made
    // here is the terminal's own, so its own start key (Ctrl-Q) starts it
    // again whenever it is typed, also after the terminal was let go.
    void stopOutput();
    void startOutput();
    bool outputStopped() const { return outputStopped_; }

    // Sends `signal` as the terminal sends a signal key's: to its foreground
    // process group.
    void sendKeySignal(int signal) const;

private:
    void hold(const termios& settings);
    bool apply(const termios& settings);
    void letGo();

    int fd_;
    bool held_ = false;
    bool outputStopped_ = false;
    termios applied_{};  // the settings the terminal was given last
};
