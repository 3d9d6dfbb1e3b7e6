#pragma once

#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "client/link/Descriptor.h"

// A terminal that edits its lines itself (canonical mode) keeps at most 4095
// bytes of a line and drops the rest without a word. So while kitsh waits for
// a command line on a terminal, it switches the terminal's line editing off
// and edits the line itself, as the terminal would: the same keys, the same
// echo, and no length limit.

// The keys that edit a line, and what the terminal does to a byte typed
// before its line editing sees it, as the terminal has them set; a key that
// is not set is disabled.
struct EditingKeys {
    std::optional<unsigned char> erase;
    std::optional<unsigned char> wordErase;
    std::optional<unsigned char> kill;
    std::optional<unsigned char> endOfInput;
    std::optional<unsigned char> literalNext;
    std::optional<unsigned char> reprint;
    // The keys that send a signal to the terminal's foreground process group
    // (ISIG): SIGINT, SIGQUIT and SIGTSTP.
    std::optional<unsigned char> interrupt;
    std::optional<unsigned char> quit;
    std::optional<unsigned char> suspend;
    bool flushOnSignal = true;   // a signal key drops the line (no NOFLSH)
    bool ignoreReturn = false;   // IGNCR
    bool returnToNewline = false;  // ICRNL
    bool newlineToReturn = false;  // INLCR

    // The keys of `settings`. The terminal itself obeys word erase, literal
    // next and reprint only with IEXTEN, and the signal keys only with ISIG,
    // so without them they are disabled here as well.
    static EditingKeys of(const termios& settings);
};

// Edits one line from the bytes typed, one at a time, and tells what the
// terminal shows for each. The echo is that of the Linux terminal's own line
// editing with ECHO, ECHOE, ECHOKE and ECHOCTL set: control characters as ^X,
// an erased character rubbed out, a tab erased back to where it began. After
// literal next the next byte goes into the line as it is, whatever key it is,
// a signal key's or Enter's included. It never writes anything, nor sends a
// signal, itself.
class LineEditor {
public:
    enum class Event {
        None,        // the line goes on
        LineDone,    // Enter: line() is the whole line, without its newline
        EndOfInput,  // the end-of-input key (Ctrl-D) on an empty line
        Signal,      // a signal key: signal() tells which; the line is
                     // dropped unless the terminal keeps it (NOFLSH)
    };

    // `startColumn` is the screen column where the line begins, after the
    // prompt, from which the columns of a tab are counted. Without `echo`,
    // take() shows nothing and the reprint key is an ordinary character, as
    // it is for the terminal.
    LineEditor(const EditingKeys& keys, std::size_t startColumn, bool echo);

    // Takes the byte `c` and appends to `echo` what the terminal shows for it.
    Event take(unsigned char c, std::string& echo);

    // Puts `c` at the end of the line as it is, unedited and unshown: for
    // bytes that the terminal has already edited and shown.
    void insert(unsigned char c);

    // Appends to `echo` the line as the terminal shows it, from startColumn.
    void show(std::string& echo) const;

    const std::string& line() const { return line_; }

    // The signal of the last Signal event: SIGINT, SIGQUIT or SIGTSTP.
    int signal() const { return signal_; }

    // Goes on with the keys and echo of settings that changed while the
    // program was stopped.
    void retune(const EditingKeys& keys, bool echo);

private:
    std::size_t lastCharacterStart() const;
    void eraseLastCharacter(std::string& echo);

    EditingKeys keys_;
    std::size_t startColumn_;
    bool echo_;
    bool literalNext_ = false;
    int signal_ = 0;
    std::string line_;
};

// Reads command lines from a terminal. At the program's controlling terminal
// it edits them itself (LineEditor) while the terminal's own line editing is
// off, and only while the program's process group is the terminal's
// foreground one: in the background it stops, as a read from there would,
// until brought to the foreground, and where it cannot stop (SIGTTIN ignored
// or blocked, an orphaned process group) the read fails. The terminal's
// settings are read afresh for each line, put back before readLine() returns,
// and before the program dies or stops of a signal in between; once the
// program goes on after a stop, they are read again. At any other terminal
// (no controlling terminal, or another one) lines are read as the terminal
// gives them, its settings untouched.
//
// Reads one byte at a time and never past the line's newline, so that
// whatever follows is left on the terminal for the next reader of it: the
// next line, or a command that waits for Enter.
//
// What was typed before readLine() (while a command ran) has been taken by
// the terminal as it stood then. Lines that a terminal which edits lines has
// completed are read through its own editing first, exactly as it edited
// them (the end-of-input key apart from a NUL byte); only the line still
// open is taken on with its editing off. A line that filled the terminal's
// store may have been cut (MayHaveBeenCut). A line that the terminal cut and
// that was then erased back below that length, before Enter and still under
// the terminal's editing, cannot be told from a line typed that long; nor can
// what a command read of the input left after a line (the rest of a paste)
// be told exactly: when there is still at least as much waiting, it is taken
// for that rest.
class TerminalLineReader {
public:
    enum class Result {
        Line,            // `line` is a whole line
        MayHaveBeenCut,  // `line` came (partly) from input the terminal took
                         // while it edited lines, and is long enough that the
                         // terminal may have dropped some of it; the line has
                         // been read to its end
        End,             // end of input: Ctrl-D on an empty line, or the
                         // terminal hung up
        Error,           // the terminal could not be read or set; errno tells why
    };

    // Reads `fd`. `promptFd` is where the caller shows its prompt (-1: not
    // on a terminal): only when that is this same terminal does a line begun
    // before the prompt show again after it, and tabs count from its end.
    explicit TerminalLineReader(int fd = STDIN_FILENO, int promptFd = -1);

    TerminalLineReader(const TerminalLineReader&) = delete;
    TerminalLineReader& operator=(const TerminalLineReader&) = delete;

    // Whether `fd` is a terminal whose settings can be read.
    static bool isTerminal(int fd);

    // Reads one line into `line`. `showPrompt` is called once, when the
    // terminal no longer edits lines (or at once when the line is already
    // there), so that nothing typed after the prompt is seen cut;
    // `promptWidth` is the number of screen columns it takes (a tab in the
    // line is erased back to its own start counted from there).
    Result readLine(std::string& line, const std::function<void()>& showPrompt, std::size_t promptWidth = 0);

private:
    Result readAsGiven(std::string& line, const std::function<void()>& showPrompt);
    Result readEdited(std::string& line, const std::function<void()>& showPrompt, std::size_t promptWidth);

    // Where the echo goes: fd_ itself when it is open for writing, else the
    // terminal opened by its name; -1 when neither can be written.
    int echoDescriptor();
    // Whether the prompt goes to this same terminal.
    bool promptOnTerminal() const;

    int fd_;
    int promptFd_;
    std::optional<Descriptor> terminalForEcho_;  // the terminal opened for writing, when fd_ is read-only
    std::optional<int> echoFd_;                  // where the echo goes; -1: nowhere
    // Whether the settings put back at the end of the last readLine() had the
    // terminal edit lines: then what was typed since, while a command ran,
    // was edited (and maybe cut) by the terminal, even if the command has
    // switched line editing off since.
    bool lastPutBackEditedLines_ = false;
    // The bytes left unread after the last line, when the terminal was put
    // back: they came while this reader read, so that the terminal has
    // neither edited nor shown them.
    std::size_t leftAfterLastLine_ = 0;
};
