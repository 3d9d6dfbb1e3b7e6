#pragma once

#include <termios.h>

#include <cstddef>
#include <optional>
#include <string>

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
    // The keys that stop and start the terminal's output (IXON): Ctrl-S and
    // Ctrl-Q as usually set.
    std::optional<unsigned char> stopOutput;
    std::optional<unsigned char> startOutput;
    bool flushOnSignal = true;   // a signal key drops the line (no NOFLSH)
    bool ignoreReturn = false;   // IGNCR
    bool returnToNewline = false;  // ICRNL
    bool newlineToReturn = false;  // INLCR

    // The keys of `settings`. The terminal itself obeys word erase, literal
    // next and reprint only with IEXTEN, the signal keys only with ISIG, and
    // the output's keys only with IXON, so without them they are disabled
    // here as well.
    static EditingKeys of(const termios& settings);
};

// Edits one line from the bytes typed, one at a time, and tells what the
// terminal shows for each. The echo is that of the Linux terminal's own line
// editing with ECHO, ECHOE, ECHOKE and ECHOCTL set: control characters as ^X,
// an erased character rubbed out, a tab erased back to where it began. After
// literal next the next byte goes into the line as it is, whatever key it is,
// a signal key's, an output key's or Enter's included. It never writes
// anything, nor sends a signal, itself.
class LineEditor {
public:
    enum class Event {
        None,         // the line goes on
        LineDone,     // Enter: line() is the whole line, without its newline
        EndOfInput,   // the end-of-input key (Ctrl-D) on an empty line
        Signal,       // a signal key: signal() tells which; the line is
                      // dropped unless the terminal keeps it (NOFLSH)
        StopOutput,   // the key that stops the terminal's output
        StartOutput,  // the key that starts it again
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

    // Appends to `echo` the line shown again from `startColumn`, where the
    // caller has begun a new line: tabs count from there from now on.
    void showAgainFrom(std::size_t startColumn, std::string& echo);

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

// One line as it is read: the editor, the echo not written yet, and what is
// known of where its bytes came from.
struct LineInProgress {
    explicit LineInProgress(LineEditor editor);

    LineEditor editor;
    std::string shown;          // echo not written yet
    bool unshown = false;       // holds typeahead that no one has shown
    std::size_t edited = 0;     // bytes the terminal edited itself
    bool mayHaveBeenCut = false;

    // Takes a byte the terminal has already edited and shown, as it is.
    LineEditor::Event takeEdited(unsigned char c);

    // Takes the end-of-input key as a terminal that edits lines took it: the
    // end on an empty line; on a line begun it only handed on the line so far.
    LineEditor::Event takeEndOfInputKey() const;

    // Takes a byte that no one has edited or shown yet, showing nothing.
    LineEditor::Event takeUnshown(unsigned char c);
};
