/*
 * Checks LineEditor against a table of cases. Each case feeds its bytes to take() until an event
 * other than None comes back, then compares the line, the event and the collected echo. The keys
 * come from linuxKeys(), with wordErase cleared in the one case that wants it unset. A second test
 * checks EditingKeys::of on a termios: a slot set to _POSIX_VDISABLE gives no key, and the lflag
 * and iflag bits decide which groups of keys and which Return handling take effect.
 */
#include "cli/shell/LineEditor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Event = LineEditor::Event;

// The keys a Linux terminal has unless told otherwise.
EditingKeys linuxKeys()
{
    // Fields not set here, such as ignoreReturn and flushOnSignal, keep whatever EditingKeys gives
    // them by default.
    EditingKeys keys;
    keys.erase = 0x7f;
    keys.wordErase = 0x17;
    keys.kill = 0x15;
    keys.endOfInput = 0x04;
    keys.literalNext = 0x16;
    keys.reprint = 0x12;
    keys.interrupt = 0x03;
    keys.quit = 0x1c;
    keys.suspend = 0x1a;
    keys.stopOutput = 0x13;
    keys.startOutput = 0x11;
    // The Return case relies on this: a bare Return ends the line, while after literal next the
    // same byte goes into the line as typed.
    keys.returnToNewline = true;
    return keys;
}

// ---------------------------------------------------------------------------
// The editing itself. Each echo is what the Linux terminal showed for the same
// keys in its own line editing (checked once against a pseudo-terminal), with
// "\n" where the terminal writes "\r\n".

struct EditCase {
    const char* name;
    // Bytes fed one at a time; feeding stops at the first event, so any bytes after it are never
    // seen.
    std::string typed;
    // What editor.line() holds afterwards: a signal leaves it empty, while the stop and start keys
    // leave what was typed so far.
    std::string line;
    Event event;
    // Everything take() appended to the echo string, with "\n" where the terminal writes CR LF.
    std::string echo;
    // Tab widths count from this column: with 2, "ab" ends at column 4 and a tab reaches 8, so
    // erasing that tab writes four backspaces; with 10, a tab reaches 16, so six.
    std::size_t startColumn = 2;
    // When false the echo stays empty, and in the matching case the reprint byte goes into the
    // line like any other character.
    bool echoOn = true;
    // False clears keys.wordErase, so its byte is stored in the line and echoed as ^W.
    bool wordEraseSet = true;
};

TEST(LineEditorTest, EditsAndShowsTheLineAsTheTerminalDoes)
{
    // Tab after a tab, from column 2: a ends at 3, the tab reaches 8 (5 columns), bc ends at 10,
    // the second tab reaches 16 (6 columns). Erasing d, that tab and c writes "\b \b", six "\b",
    // then "\b \b". After a reprint the line restarts at column 0, so the tab after a spans 7
    // columns.
    const EditCase cases[] = {
        {"a plain line", "ram read\n", "ram read", Event::LineDone, "ram read\n"},
        {"erase", "ab\x7f" "c\n", "ac", Event::LineDone, "ab\b \bc\n"},
        {"erase on an empty line shows nothing", "\x7f\x7f" "a\n", "a", Event::LineDone, "a\n"},
        {"erase takes a UTF-8 character whole", "a\xe2\x82\xac\x7f\n", "a", Event::LineDone, "a\xe2\x82\xac\b \b\n"},
        {"erase rubs out both columns of ^A", "a\x01\x7f\n", "a", Event::LineDone, "a^A\b \b\b \b\n"},
        {"erase goes back to a tab's start, counted from the prompt", "ab\tc\x7f\x7f\n", "ab", Event::LineDone,
         "ab\tc\b \b\b\b\b\b\n"},
        {"a tab after a tab counts from the first one's end", "a\tbc\td\x7f\x7f\x7f\n", "a\tb", Event::LineDone,
         "a\tbc\td\b \b\b\b\b\b\b\b\b \b\n"},
        {"a prompt of ten columns", "\t\x7fz\n", "z", Event::LineDone, "\t\b\b\b\b\b\bz\n", 10},
        {"word erase stops at a sign", "ram 0x12,0x34\x17\n", "ram 0x12,", Event::LineDone,
         "ram 0x12,0x34\b \b\b \b\b \b\b \b\n"},
        {"word erase takes the blanks before the word", "ab cd  \x17\n", "ab ", Event::LineDone,
         "ab cd  \b \b\b \b\b \b\b \b\n"},
        {"word erase takes UTF-8 letters whole", "x \xc3\xa9t\xc3\xa9\x17\n", "x ", Event::LineDone,
         "x \xc3\xa9t\xc3\xa9\b \b\b \b\b \b\n"},
        {"word erase on blanks only", "  \x17\n", "", Event::LineDone, "  \b \b\b \b\n"},
        {"kill rubs out every column", "ab\x01\tc\x15" "d\n", "d", Event::LineDone,
         "ab^A\tc\b \b\b\b\b \b\b \b\b \b\b \bd\n"},
        {"end of input on an empty line", "\x04", "", Event::EndOfInput, ""},
        {"the end-of-input key on a line begun does nothing", "ab\x04" "c\n", "abc", Event::LineDone, "abc\n"},
        {"literal next takes any key into the line", "\x16\x04\x16\x7f\x16\x15\x16\n\n", "\x04\x7f\x15\n",
         Event::LineDone, "^\b^D^\b^?^\b^U^\b^J\n"},
        {"literal next takes a signal key's byte", "a\x16\x03\x16\x1c\x16\x1a" "b\n", "a\x03\x1c\x1a" "b",
         Event::LineDone, "a^\b^C^\b^\\^\b^Zb\n"},
        {"literal next takes an output key's byte", "a\x16\x13\x16\x11" "b\n", "a\x13\x11" "b", Event::LineDone,
         "a^\b^S^\b^Qb\n"},
        {"the stop key shows nothing and keeps the line", "ab\x13", "ab", Event::StopOutput, "ab"},
        {"the start key shows nothing and keeps the line", "ab\x11", "ab", Event::StartOutput, "ab"},
        {"Return ends the line; after literal next it goes in as typed", "a\x16\rb\r", "a\rb", Event::LineDone,
         "a^\b^Mb\n"},
        {"a signal key drops the line", "ab\x1c", "", Event::Signal, "ab^\\"},
        {"reprint", "ab\x12x\n", "abx", Event::LineDone, "ab^R\nabx\n"},
        {"after a reprint a tab counts from the first column", "a\tb\x12\x7f\x7f\n", "a", Event::LineDone,
         "a\tb^R\na\tb\b \b\b\b\b\b\b\b\b\n"},
        {"control characters show as ^X", "\x1b[A\n", "\x1b[A", Event::LineDone, "^[[A\n"},
        {"a NUL byte goes into the line", std::string("\0x\n", 3), std::string("\0x", 2), Event::LineDone,
         "^@x\n"},
        {"a byte beyond ASCII shows as it is", "\x85\n", "\x85", Event::LineDone, "\x85\n"},
        {"without echo nothing is shown and reprint is a character", "ab\x7f\x12\tc\n", "a\x12\tc",
         Event::LineDone, "", 2, false},
        {"a key not set is a character", "ab cd\x17\n", "ab cd\x17", Event::LineDone, "ab cd^W\n", 2, true,
         false},
    };
    for (const EditCase& test : cases) {
        SCOPED_TRACE(test.name);
        EditingKeys keys = linuxKeys();
        if (!test.wordEraseSet) {
            keys.wordErase.reset();
        }
        LineEditor editor(keys, test.startColumn, test.echoOn);
        std::string echo;
        // Starting at None lets the loop run; the end-of-input case stops after its one byte.
        Event event = Event::None;
        for (std::size_t i = 0; i < test.typed.size() && event == Event::None; ++i) {
            // The cast passes each byte as its unsigned value, so bytes above 0x7f such as the
            // UTF-8 ones are not sign-extended.
            event = editor.take(static_cast<unsigned char>(test.typed[i]), echo);
        }
        EXPECT_EQ(editor.line(), test.line);
        EXPECT_EQ(event, test.event);
        EXPECT_EQ(echo, test.echo);
    }
}

TEST(EditingKeysTest, TakesTheTerminalsKeys)
{
    // Value-initialised, so every other flag and c_cc slot starts at zero.
    termios settings{};
    // ISIG and IXON are left out, so the signal and output keys must come out unset even though
    // their bytes are filled in below.
    settings.c_lflag = ICANON | ECHO | IEXTEN;
    settings.c_cc[VERASE] = 0x08;
    settings.c_cc[VWERASE] = 0x17;
    // A disabled slot, so kill must come out as no key.
    settings.c_cc[VKILL] = _POSIX_VDISABLE;
    settings.c_cc[VEOF] = 0x04;
    settings.c_cc[VLNEXT] = 0x16;
    settings.c_cc[VREPRINT] = 0x12;
    settings.c_cc[VINTR] = 0x03;
    settings.c_cc[VQUIT] = 0x1c;
    settings.c_cc[VSUSP] = 0x1a;
    settings.c_cc[VSTART] = 0x11;
    settings.c_cc[VSTOP] = 0x13;

    // Without ISIG no key sends a signal, and without IXON none stops or
    // starts the output.
    EditingKeys keys = EditingKeys::of(settings);
    EXPECT_EQ(keys.erase, 0x08);
    EXPECT_EQ(keys.wordErase, 0x17);
    EXPECT_EQ(keys.kill, std::nullopt);
    EXPECT_EQ(keys.endOfInput, 0x04);
    EXPECT_EQ(keys.literalNext, 0x16);
    EXPECT_EQ(keys.reprint, 0x12);
    EXPECT_EQ(keys.interrupt, std::nullopt);
    EXPECT_EQ(keys.quit, std::nullopt);
    EXPECT_EQ(keys.suspend, std::nullopt);
    EXPECT_EQ(keys.stopOutput, std::nullopt);
    EXPECT_EQ(keys.startOutput, std::nullopt);
    // NOFLSH is not set, so flushOnSignal is true.
    EXPECT_TRUE(keys.flushOnSignal);
    // No ICRNL in c_iflag yet, so Return is not turned into newline.
    EXPECT_FALSE(keys.returnToNewline);

    // Without IEXTEN the terminal obeys none of these three.
    settings.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);
    keys = EditingKeys::of(settings);
    EXPECT_EQ(keys.erase, 0x08);
    EXPECT_EQ(keys.wordErase, std::nullopt);
    EXPECT_EQ(keys.literalNext, std::nullopt);
    EXPECT_EQ(keys.reprint, std::nullopt);

    // The signal keys with ISIG, the output's keys with IXON; what is done
    // to Return, as set.
    settings.c_lflag |= ISIG | NOFLSH;
    // ICRNL gives returnToNewline and IGNCR gives ignoreReturn; no other input bit is set, so
    // newlineToReturn stays false.
    settings.c_iflag = ICRNL | IGNCR | IXON;
    // With ISIG on, a disabled quit slot must still give no quit key.
    settings.c_cc[VQUIT] = _POSIX_VDISABLE;
    keys = EditingKeys::of(settings);
    EXPECT_EQ(keys.interrupt, 0x03);
    EXPECT_EQ(keys.quit, std::nullopt);
    EXPECT_EQ(keys.suspend, 0x1a);
    EXPECT_EQ(keys.stopOutput, 0x13);
    EXPECT_EQ(keys.startOutput, 0x11);
    EXPECT_FALSE(keys.flushOnSignal);
    EXPECT_TRUE(keys.returnToNewline);
    EXPECT_TRUE(keys.ignoreReturn);
    EXPECT_FALSE(keys.newlineToReturn);
}

}  // namespace
