#include "cli/shell/LineEditor.h"

#include <csignal>
#include <utility>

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
    if ((settings.c_iflag & IXON) != 0) {
        keys.stopOutput = key(VSTOP);
        keys.startOutput = key(VSTART);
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
    // The output's keys come first, then the signal keys, as the terminal
    // takes them; then Return and newline are mapped as the terminal maps
    // them, and the rest is editing. The output's keys show nothing.
    if (is(keys_.startOutput, c)) {
        return Event::StartOutput;
    }
    if (is(keys_.stopOutput, c)) {
        return Event::StopOutput;
    }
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
        showAgainFrom(0, echo);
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

void LineEditor::showAgainFrom(std::size_t startColumn, std::string& echo)
{
    startColumn_ = startColumn;
    show(echo);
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


LineInProgress::LineInProgress(LineEditor editor) : editor(std::move(editor)) {}

LineEditor::Event LineInProgress::takeEdited(unsigned char c)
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

LineEditor::Event LineInProgress::takeEndOfInputKey() const
{
    return editor.line().empty() ? LineEditor::Event::EndOfInput : LineEditor::Event::None;
}

LineEditor::Event LineInProgress::takeUnshown(unsigned char c)
{
    std::string notShown;
    unshown = true;
    return editor.take(c, notShown);
}
