/*
 * Checks the varnel::str text helpers (case-aware comparison and search, trimming, number parsing,
 * control-character escaping and terminal column counting) and varnel::path::fileExists. Each test
 * feeds fixed inputs and compares the results with expected values. The table-driven tests attach
 * each case's label to its expectation, so a failure names the input that broke. Two rules recur:
 * an empty prefix, suffix or needle always matches, and a subject shorter than the pattern never
 * does, whatever the case rule.
 */
#include <gtest/gtest.h>

#include <locale.h>

#include <cstdio>
#include <fstream>

#include "client/link/StrUtils.h"

namespace {

using varnel::str::Case;

TEST(StrUtils, PrefixAndSuffixCaseRules)
{
    using varnel::str::endsWith;
    using varnel::str::startsWith;
    EXPECT_TRUE(startsWith("QUIT", "quit", Case::INSENSITIVE));
    EXPECT_FALSE(startsWith("QUIT", "quit", Case::SENSITIVE));
    // The subject is shorter than the prefix, so this fails even though its letters match the
    // start of "quit" ignoring case.
    EXPECT_FALSE(startsWith("qu", "quit", Case::INSENSITIVE));
    EXPECT_TRUE(startsWith("anything", "", Case::SENSITIVE));

    // Only the tail is compared, so the dots and other characters earlier in the path play no
    // part.
    EXPECT_TRUE(endsWith("/tmp/fw/BOARD$1.2.3.HEX", ".hex", Case::INSENSITIVE));
    EXPECT_FALSE(endsWith("/tmp/fw/BOARD$1.2.3.HEX", ".hex", Case::SENSITIVE));
    EXPECT_FALSE(endsWith("ex", ".hex", Case::INSENSITIVE));
    EXPECT_TRUE(endsWith("x", "", Case::SENSITIVE));
}

TEST(StrUtils, EqualityAndSearchCaseRules)
{
    using varnel::str::contains;
    using varnel::str::equals;
    EXPECT_TRUE(equals("Quit", "qUIT", Case::INSENSITIVE));
    EXPECT_FALSE(equals("Quit", "qUIT", Case::SENSITIVE));
    // The trailing blank makes the lengths differ, so equals is a whole-string test and not a
    // prefix test.
    EXPECT_FALSE(equals("quit ", "quit", Case::INSENSITIVE));

    EXPECT_TRUE(contains("haptic.CFG.bak", ".cfg", Case::INSENSITIVE));
    EXPECT_FALSE(contains("haptic.CFG.bak", ".cfg", Case::SENSITIVE));
    EXPECT_FALSE(contains(".cf", ".cfg", Case::INSENSITIVE));
    // An empty needle is found even in empty text, and on the next line in any text.
    EXPECT_TRUE(contains("", "", Case::SENSITIVE));
    EXPECT_TRUE(contains("abc", "", Case::INSENSITIVE));
}

TEST(StrUtils, StripBlanksAndTabsAtBothEndsOnly)
{
    using varnel::str::strip;
    // The second argument is a character set: " \\t" removes both blanks and tabs here, and "0-9"
    // below acts as a digit range; only the outer runs go, and the blanks and tabs between a and b
    // stay.
    EXPECT_EQ(strip(" \t a \t b\t  ", " \\t"), "a \t b");
    EXPECT_EQ(strip(" \t\t ", " \\t"), "");
    EXPECT_EQ(strip("xxabcxx", "x"), "abc");
    EXPECT_EQ(strip("12abc34", "0-9"), "abc");
    EXPECT_EQ(strip("", " "), "");
}

TEST(StrUtils, NumberFromText)
{
    using varnel::str::fromString;
    // A value past the type's range saturates at 65535 instead of wrapping (70000 modulo 65536
    // would give 4464).
    EXPECT_EQ(fromString<uint16_t>("70000"), 65535);
    // Empty or non-numeric text gives 0, leading blanks are skipped, and parsing stops at the
    // first non-digit, so "12ab" yields 12.
    EXPECT_EQ(fromString<uint16_t>(""), 0);
    EXPECT_EQ(fromString<uint16_t>("12ab"), 12);
    EXPECT_EQ(fromString<uint16_t>("  42"), 42);
    EXPECT_EQ(fromString<uint16_t>("abc"), 0);
}

TEST(StrUtils, EscapeControlsShowsEveryControlAndKeepsPrintableText)
{
    using namespace std::string_literals;
    // This local Case hides varnel::str::Case within this test only.
    struct Case {
        const char* what;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain ASCII, backslash and blanks kept", "Power  button \\ 1", "Power  button \\ 1"},
        {"empty", "", ""},
        {"escape sequences that clear the screen and set the title", "\x1b[2J\x1b]0;pwned\x07",
         "\\x1b[2J\\x1b]0;pwned\\x07"},
        {"NUL", "a\0b"s, "a\\x00b"},
        {"tab, carriage return, line feed", "a\tb\rc\nd", "a\\x09b\\x0dc\\x0ad"},
        {"the last C0 control, then a blank", "\x1f ", "\\x1f "},
        {"DEL", "a\x7f", "a\\x7f"},
        {"C1 CSI encoded as UTF-8", "\xc2\x9b" "31m", "\\u009b31m"},
        {"first and last C1 control", "\xc2\x80\xc2\x9f", "\\u0080\\u009f"},
        {"no-break space after the C1 range is kept", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
        {"multi-byte UTF-8 kept", "caf\xc3\xa9 \xe2\x86\x92 \xc2\xb5s \xe6\xbc\xa2 \xf0\x9f\x98\x80",
         "caf\xc3\xa9 \xe2\x86\x92 \xc2\xb5s \xe6\xbc\xa2 \xf0\x9f\x98\x80"},
        {"lone C1 byte", "a\x9b" "b", "a\\x9bb"},
        {"lone continuation byte and 0xFF", "\x80\xff", "\\x80\\xff"},
        {"sequence cut by a plain byte", "\xe2\x82" "A", "\\xe2\\x82A"},
        {"sequence cut by the end", "x\xf0\x9f\x98", "x\\xf0\\x9f\\x98"},
        {"overlong ESC, two and three bytes", "\xc0\x9b\xe0\x80\x9b", "\\xc0\\x9b\\xe0\\x80\\x9b"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"already escaped text is printable and kept", "\\x1b[2J", "\\x1b[2J"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(varnel::str::escapeControls(c.text), c.shown) << c.what;
    }
}

// Width follows terminal columns: wide East Asian characters and emoji take two, combining and
// zero-width characters take none, and other code points take one, including unassigned ones.
TEST(StrUtils, DisplayWidthCountsTerminalColumns)
{
    struct Case {
        const char* what;
        std::string text;
        std::size_t columns;
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"ASCII, an escape as shown included", "ab \\x1b", 7},
        {"Latin letters and units are one column each", "caf\u00e9 \u00b5s \u00b0C \u00b1", 12},
        {"CJK ideographs are two columns each", "日本", 4},
        {"fullwidth letters and Hangul are two columns", "\uff21\ud55c", 4},
        {"an emoji is two columns", "a\U0001f600", 3},
        {"a combining mark and a zero-width space take none", "e\u0301\u200b", 1},
        {"an unassigned code point still takes one", "\u0378", 1},
        {"each ill-formed byte sequence takes one", "\xff\xe2\x82" "A", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(varnel::str::displayWidth(c.text), c.columns) << c.what;
    }
}

TEST(StrUtils, DisplayWidthLeavesTheLocaleAsItWas)
{
    // Wide text is measured so that any locale switch displayWidth makes is exercised before the
    // checks below.
    varnel::str::displayWidth("日本");
    // uselocale with a zero locale_t only queries, so this confirms the thread is back on the
    // global locale, and the next line confirms that locale is still "C".
    EXPECT_EQ(uselocale(locale_t{}), LC_GLOBAL_LOCALE);
    EXPECT_STREQ(setlocale(LC_ALL, nullptr), "C");
}

TEST(StrUtils, FileExists)
{
    const std::string path = testing::TempDir() + "kitsh_file_exists_test";
    // The temporary ofstream is destroyed at the end of the statement, so the file is written and
    // closed before fileExists looks for it.
    std::ofstream(path) << "x";
    EXPECT_TRUE(varnel::path::fileExists(path));
    // Once removed, the same path must report false.
    std::remove(path.c_str());
    EXPECT_FALSE(varnel::path::fileExists(path));
}

}  // namespace
