/*
 * Checks TableFormatter's text byte for byte. Each case builds a table from CellFormatter columns
 * (width, fill, horizontal and vertical alignment), fills it by addRow, by streaming cells or with
 * rule rows, and compares toString(), append() or appendHeader() with the expected framed lines.
 * The cases cover wrapping at blanks and hard cuts, UTF-8 and terminal column widths, escapes for
 * control characters, alignment and padding, and the errors for a wrong cell count and for column
 * sets that cannot be laid out. One test uses WriteRecorder to check that a whole framed table
 * reaches the stream in a single write.
 */
#include "cli/shell/TableFormatter.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/WriteRecorder.h"

using namespace tableformatter;

namespace {

constexpr auto L = HorizontalAlignment::Left;
constexpr auto C = HorizontalAlignment::Center;
constexpr auto R = HorizontalAlignment::Right;
constexpr auto Top = VerticalAlignment::Top;
constexpr auto Mid = VerticalAlignment::Middle;
constexpr auto Bot = VerticalAlignment::Bottom;

// Fill is a blank; alignment is left and top unless given.
CellFormatter col(std::size_t width, HorizontalAlignment h = L, VerticalAlignment v = Top)
{
    return CellFormatter{width, ' ', h, v};
}

// Joins lines, each ending in a newline.
std::string lines(const std::vector<std::string>& text)
{
    std::string joined;
    for (const std::string& line : text) {
        joined += line + "\n";
    }
    return joined;
}

// Renders one row without frame rules: each output line is the cells between '|' bars.
std::string renderRow(const std::vector<CellFormatter>& formats, const std::vector<std::string>& row)
{
    TableFormatter table(formats);
    table.addRow(row);
    return table.toString();
}

struct RenderCase {
    const char* name;
    // Builds the table and returns its text, so a case may use any mix of calls.
    std::function<std::string()> render;
    std::string expected;
};

TEST(TableFormatterTest, RendersByteForByte)
{
    const std::vector<RenderCase> cases = {
        {"framed table with title and headers",
         [] {
             // The frame width is the column widths plus the bar between them: 5+1+7 = 13 '=' in
             // the outer rules.
             TableFormatter table({col(5), col(7)});
             table << std::string("x") << std::string("y");
             std::ostringstream out;
             // T is centred in all 13 columns: six blanks, T, six blanks; A and B are centred in
             // their own columns.
             table.append(out, "T", {"A", "B"});
             return out.str();
         },
         lines({"|=============|", "|      T      |", "|=============|", "|  A  |   B   |",
                "|=====|=======|", "|x    |y      |", "|=============|"})},
        {"framed table without title",
         [] {
             TableFormatter table({col(5), col(7)});
             table << std::string("x") << std::string("y");
             std::ostringstream out;
             table.appendHeader(out, {"A", "B"});
             return out.str();
         },
         lines({"|=============|", "|  A  |   B   |", "|=====|=======|", "|x    |y      |",
                "|=============|"})},
        {"header beyond the column count is not shown; odd padding goes after",
         [] {
             // 'A' centred in 4 leaves three blanks, one before and two after; the third header
             // has no column and is dropped.
             TableFormatter table({col(4), col(3)});
             std::ostringstream out;
             table.appendHeader(out, {"A", "B", "C"});
             return out.str();
         },
         lines({"|========|", "| A  | B |", "|====|===|", "|========|"})},
        {"no headers leaves only the rule under the columns; empty title no line",
         [] {
             // Width 2+1+2 = 5; with no title and no headers the outer rules and the column rule
             // "|==|==|" are still written.
             TableFormatter table({col(2), col(2)});
             std::ostringstream out;
             table.append(out, "", {});
             return out.str();
         },
         lines({"|=====|", "|=====|", "|==|==|", "|=====|"})},
        {"long title wraps in the full width",
         [] {
             // The title wraps in the full width of 7 columns, not in one column's 3, with each
             // word centred on its own line.
             TableFormatter table({col(3), col(3)});
             std::ostringstream out;
             table.append(out, "one two three", {"a", "b"});
             return out.str();
         },
         lines({"|=======|", "|  one  |", "|  two  |", "| three |", "|=======|", "| a | b |", "|===|===|",
                "|=======|"})},
        {"multi-line header is centred vertically against the others",
         [] {
             // The one-line header 'd' lands on the middle of the three lines.
             TableFormatter table({col(3), col(3)});
             std::ostringstream out;
             table.appendHeader(out, {"a\nb\nc", "d"});
             return out.str();
         },
         lines({"|=======|", "| a |   |", "| b | d |", "| c |   |", "|===|===|", "|=======|"})},
        {"blank runs collapse", [] { return renderRow({col(10)}, {"a   b"}); }, lines({"|a b       |"})},
        {"wrap at blanks", [] { return renderRow({col(10)}, {"hello world again"}); },
         lines({"|hello     |", "|world     |", "|again     |"})},
        {"blank at the width is no break point; hard cut keeps the blank",
         [] { return renderRow({col(5)}, {"abcde fgh"}); }, lines({"|abcde|", "| fgh |"})},
        {"long word is cut hard", [] { return renderRow({col(4)}, {"abcdefghij"}); },
         lines({"|abcd|", "|efgh|", "|ij  |"})},
        {"hard cut then wrap at blank", [] { return renderRow({col(4)}, {"abcdefg hij"}); },
         lines({"|abcd|", "|efg |", "|hij |"})},
        {"widths count characters: a two-byte character fits and pads as one",
         [] { return renderRow({col(4, C), col(3)}, {"\u00b5s", "\u00b5s \u00b5"}); },
         lines({"| \u00b5s |\u00b5s |", "|    |\u00b5  |"})},
        {"control characters show escaped and are measured as printed; line breaks still lay out",
         [] { return renderRow({col(15, C), col(5)}, {"a\x1b[2Jb\x07", "\tx\ny\r"}); },
         lines({"| a\\x1b[2Jb\\x07 |\\x09x|", "|               |y\\x0d|"})},
        {"a hard cut never splits a character", [] { return renderRow({col(2)}, {"\u00b5\u00b0\u00b5"}); },
         lines({"|\u00b5\u00b0|", "|\u00b5 |"})},
        {"line breaks, empty line kept, final break opens no line, one blank trimmed",
         [] { return renderRow({col(3)}, {"a\n\n b \n"}); }, lines({"|a  |", "|   |", "|b  |"})},
        {"centre with odd padding puts the extra fill after", [] { return renderRow({col(6, C)}, {"abc"}); },
         lines({"| abc  |"})},
        {"right alignment", [] { return renderRow({col(4, R)}, {"ab"}); }, lines({"|  ab|"})},
        {"empty cells write no line", [] { return renderRow({col(2), col(2)}, {"", ""}); }, ""},
        {"a single blank is one empty line", [] { return renderRow({col(2), col(2)}, {" ", ""}); },
         lines({"|  |  |"})},
        {"vertical alignments against a taller cell",
         [] { return renderRow({col(1), col(1, L, Top), col(1, L, Mid), col(1, L, Bot)}, {"1\n2\n3\n4", "t", "m", "b"}); },
         lines({"|1|t| | |", "|2| |m| |", "|3| | | |", "|4| | |b|"})},
        {"rule rows ignore alignment",
         [] {
             // A rule row fills each column to its full width with the given character.
             TableFormatter table({col(3, C), col(2, R)});
             table.addHorizontalLine('-');
             return table.toString();
         },
         lines({"|---|--|"})},
        {"streamed cells fill rows in order, the last one padded",
         [] {
             // Five cells over two columns: 'e' opens a third row whose missing cell renders
             // blank.
             TableFormatter table({col(1), col(1)});
             table << std::string("a") << std::string("b") << std::string("c");
             table << std::string("d") << std::string("e");
             return table.toString();
         },
         lines({"|a|b|", "|c|d|", "|e| |"})},
        {"numbers stream in decimal; a base applies to one value, the notation stays",
         [] {
             // 65535 shows in decimal; std::hex formats only the next value (ff), the following
             // 255 is decimal again, the empty string closes row two, and std::fixed holds for
             // both 1.5 and 2.25.
             TableFormatter table({col(9), col(9)});
             const unsigned short value = 65535;
             table << value << std::hex << 255 << 255 << std::string("");
             table << std::fixed << 1.5 << 2.25;
             return table.toString();
         },
         lines({"|65535    |ff       |", "|255      |         |", "|1.500000 |2.250000 |"})},
    };

    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.render(), c.expected);
    }
}

// Cells as kit text reaches a table: control characters already shown as
// escapes (\x1b is four columns, \u009b six), UTF-8 of every length, wide
// characters that a terminal gives two columns and combining marks it gives
// none. Each line of `shown` is one rendered line between the frame's bars.
TEST(TableFormatterTest, WrapsAtTerminalColumnsNeverInsideAnEscapeOrACharacter)
{
    struct WrapCase {
        const char* name;
        CellFormatter format;
        std::string cell;
        std::vector<std::string> shown;
    };
    // First case: "\\x1b[1mR" takes 4+3+1 = 8 columns, and the next escape would end at 12, past
    // 10, so it moves whole to line two and pads from 7 to 10.
    const std::vector<WrapCase> cases = {
        {"a cut inside \\x1b moves the whole escape to the next line", col(10), "\\x1b[1mR\\x1b[0m",
         {"\\x1b[1mR  ", "\\x1b[0m   "}},
        {"a cut inside \\u009b moves it whole", col(6), "abc\\u009b", {"abc   ", "\\u009b"}},
        {"an escape that ends at the width stays on the line", col(5), "a\\x1bb", {"a\\x1b", "b    "}},
        {"an escape that starts at the width opens the next line", col(4), "abcd\\x1b", {"abcd", "\\x1b"}},
        {"an escape that ends the text past the width moves whole, its last character too", col(5), "ab\\x1b",
         {"ab   ", "\\x1b "}},
        {"so does the escape a control character at the end of the text is shown as", col(5), "ab\x1b",
         {"ab   ", "\\x1b "}},
        {"a six-column escape ends the line exactly", col(8), "ab\\u009bcd", {"ab\\u009b", "cd      "}},
        {"a blank before an escape is still the break point", col(6), "ab \\x1b", {"ab    ", "\\x1b  "}},
        {"an escape wider than the column has to be split", col(3), "\\x1b", {"\\x1", "b  "}},
        {"a backslash that starts no escape is one character", col(3), "\\xZZ", {"\\xZ", "Z  "}},
        {"three-byte characters are cut between characters", col(2), "a\u20ac\u20ac\u20ac",
         {"a\u20ac", "\u20ac\u20ac"}},
        {"four-byte characters are cut between characters", col(1), "\U0001d11e\U0001d11e",
         {"\U0001d11e", "\U0001d11e"}},
        {"wide characters take two columns", col(4), "日本語", {"日本", "語  "}},
        {"a wide character that does not fit in the rest of a line opens the next", col(4), "a日本",
         {"a日 ", "本  "}},
        {"emoji take two columns", col(3), "\U0001f600\U0001f600", {"\U0001f600 ", "\U0001f600 "}},
        {"wide text breaks at a blank below the width", col(5), "日本 語", {"日本 ", "語   "}},
        {"a blank at the width is no break point with wide text either", col(4), "日本 語", {"日本", " 語 "}},
        {"a wide character in a one-column cell shows as ?", col(1), "a日b", {"a", "?", "b"}},
        {"a combining mark stays with its letter and takes no column", col(1), "ae\u0301",
         {"a", "e\u0301"}},
        {"a combining mark at the start of a line is kept", col(2), "\u0301ab", {"\u0301ab"}},
        {"wide text pads to the column in columns, left", col(6), "日本", {"日本  "}},
        {"wide text pads to the column in columns, centre", col(7, C), "日本", {" 日本  "}},
        {"wide text pads to the column in columns, right", col(5, R), "日本", {" 日本"}},
        {"combining marks pad as the letter alone", col(3, R), "e\u0301", {"  e\u0301"}},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each expected line is wrapped in bars, so the cases list only the text inside the frame.
        std::vector<std::string> framed;
        for (const std::string& line : c.shown) {
            framed.push_back("|" + line + "|");
        }
        EXPECT_EQ(renderRow({c.format}, {c.cell}), lines(framed));
    }
}

TEST(TableFormatterTest, AddRowRejectsWrongCellCountAfterDigestingPendingCells)
{
    TableFormatter table({col(1), col(1)});
    // 'a' is a pending streamed cell; addRow completes its row before rejecting three cells, so
    // afterwards the table holds 'a' and a blank cell.
    table << std::string("a");
    try {
        table.addRow({"x", "y", "z"});
        FAIL() << "expected std::runtime_error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Number of columns does not match!");
    }
    EXPECT_EQ(table.toString(), lines({"|a| |"}));
}

TEST(TableFormatterTest, RenderingTwiceGivesTheSameText)
{
    // Centred, middle-aligned wrapping plus a rule row; rendering must leave the table unchanged,
    // so every render gives the same text.
    TableFormatter table({col(4, C, Mid), col(3)});
    table << std::string("ab cd ef") << std::string("g");
    table.addHorizontalLine('-');
    const std::string first = table.toString();
    EXPECT_EQ(table.toString(), first);
    std::ostringstream a;
    std::ostringstream b;
    table.append(a, "t", {"h1", "h2"});
    table.append(b, "t", {"h1", "h2"});
    EXPECT_EQ(a.str(), b.str());
}

TEST(TableFormatterTest, HandsTheWholeTableToTheStreamInOneWrite)
{
    const std::vector<std::pair<const char*, std::function<void(TableFormatter&, std::ostream&)>>> framings = {
        {"append", [](TableFormatter& table, std::ostream& out) { table.append(out, "T", {"A", "B"}); }},
        {"appendHeader", [](TableFormatter& table, std::ostream& out) { table.appendHeader(out, {"A", "B"}); }},
    };
    for (const auto& [name, frame] : framings) {
        SCOPED_TRACE(name);
        TableFormatter table({col(3), col(3)});
        table.addRow({"x", "y"});
        table.addHorizontalLine('-');
        // One streamed cell leaves a row with only its first cell filled, and the framing has to
        // render that row too.
        table << std::string("z");
        std::ostringstream reference;
        frame(table, reference);

        // WriteRecorder keeps each write it receives; one entry equal to the reference text means
        // the table arrived in a single write.
        WriteRecorder buffer;
        std::ostream out(&buffer);
        frame(table, out);
        EXPECT_EQ(buffer.writes, std::vector<std::string>{reference.str()});
    }
}

TEST(TableFormatterTest, FewerHeadersThanColumnsLeaveTheRestEmpty)
{
    TableFormatter table({col(3), col(3)});
    std::ostringstream out;
    // One header for two columns; the second header cell stays blank.
    table.appendHeader(out, {"a"});
    EXPECT_EQ(out.str(), lines({"|=======|", "| a |   |", "|===|===|", "|=======|"}));
}

TEST(TableFormatterTest, RejectsTablesThatCannotBeLaidOut)
{
    // Empty column list, a zero-width column, and the two-argument constructor given 2 and 0 must
    // each throw std::invalid_argument.
    EXPECT_THROW(TableFormatter(std::vector<CellFormatter>{}), std::invalid_argument);
    EXPECT_THROW(TableFormatter({col(3), col(0)}), std::invalid_argument);
    EXPECT_THROW(TableFormatter(2, 0), std::invalid_argument);
}

}  // namespace
