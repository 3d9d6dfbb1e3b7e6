#pragma once

#include <unistd.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/link/Descriptor.h"

// A terminal that edits its lines itself (canonical mode) keeps at most 4095
// bytes of a line and drops the rest without a word. So while kitsh waits for
// a command line on a terminal, it switches the terminal's line editing off
// (HeldTerminal) and edits the line itself (LineEditor), as the terminal
// would: the same keys, the same echo, and no length limit.

// Reads command lines from a terminal. At the program's controlling terminal
// it edits them itself (LineEditor) while the terminal's own line editing is
// off, and only while the program's process group is the terminal's
// foreground one: in the background it stops, as a read from there would,
// until brought to the foreground, and where it cannot stop (SIGTTIN ignored
// or blocked, an orphaned process group) the read fails. The terminal's
// settings are read afresh for each line, put back before readLine() returns,
// and before the program dies or stops of a signal in between. Whenever the
// program goes on after a stop, whatever stopped it, the terminal is taken
// back as at the start of a line, and the prompt and the line kept so far
// are shown again on a line of their own, so that the line that is read is
// always the one on the screen. At any other terminal (no controlling
// terminal, or another one) lines are read as the terminal gives them, its
// settings untouched.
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

    // Reads one line into `line`. `showPrompt` shows `prompt` where the
    // caller's output goes. It is called when the terminal no longer edits
    // lines (or at once when the line is already there), so that nothing
    // typed after the prompt is seen cut, and again after a stop when the
    // prompt goes to this terminal. When it goes elsewhere (a pipe to tee,
    // a file), the reader writes `prompt` on the terminal itself after a
    // stop, so that the screen shows the prompt and line again and that
    // output still holds each prompt once. The prompt takes a screen column
    // a byte: a tab in the line is erased back to its own start counted
    // from its end.
    Result readLine(std::string& line, const std::function<void()>& showPrompt, std::string_view prompt = {});

private:
    Result readAsGiven(std::string& line, const std::function<void()>& showPrompt);
    Result readEdited(std::string& line, const std::function<void()>& showPrompt, std::string_view prompt);

    // Where the echo goes: fd_ itself when it is open for writing, else the
    // terminal opened again, else where the prompt goes when that is this
    // terminal; -1 when none of them can be written.
    int echoDescriptor();
    // Reads one byte that waits, and never waits: after a stop, the shell
    // that had the terminal meanwhile may have taken what was seen waiting,
    // and a read that waited then would wait under the shell's settings. A
    // read that would wait fails (EAGAIN), so that the reader waits only
    // where it also sees a stop end. It reads a description of the terminal
    // of its own, opened anew, and only where none can be opened the one it
    // was given, which its shell shares, set not to wait for that read only.
    ssize_t readWithoutWaiting(unsigned char& c);
    // Whether the prompt goes to this same terminal.
    bool promptOnTerminal() const;

    int fd_;
    int promptFd_;
    std::optional<Descriptor> terminalForEcho_;  // the terminal opened for writing, when fd_ is read-only
    std::optional<int> echoFd_;                  // where the echo goes; -1: nowhere
    std::optional<Descriptor> nonBlockingInput_;  // see readWithoutWaiting()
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
