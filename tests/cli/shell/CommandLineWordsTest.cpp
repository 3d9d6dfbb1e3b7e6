#include "cli/shell/CommandLineWords.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

const std::string WORD_ENDS = " (a quoted word ends at its closing quote)";

// How the parser reads a line it is given whole; kitsh read lines so before
// it split them itself, and scripts rely on it.
Words parserWords(std::string line)
{
    CLI::detail::trim(line);
    Words words = CLI::detail::split_up(CLI::detail::find_and_modify(line, "=", CLI::detail::escape_detect));
    words.erase(std::remove(words.begin(), words.end(), std::string{}), words.end());
    return words;
}

// A small command tree: the options that read an '=' of their own.
struct Tree {
    Tree()
    {
        for (const char* name : {"--reg", "--data", "-v", "-f,--file"}) {
            app.add_option(name);
        }
        app.add_option("-r,--regs", regs);
        app.add_flag("-j,--json");
        app.add_flag("-q");
        CLI::App* shell = app.add_subcommand("shell")->ignore_case();
        shell->add_option("command")->allow_extra_args();
        shell->add_option("-v");
    }

    std::vector<int> regs;
    CLI::App app;
};

Words split(const std::string& line)
{
    static const Tree tree;
    return splitCommandLine(line, tree.app);
}

TEST(CommandLineWordsTest, ALineThatLosesNothingReadsAsTheParserReadsIt)
{
    const std::vector<std::pair<std::string, Words>> lines{
        {"", {}},
        {" \t ", {}},
        {"  mode\tshow \r", {"mode", "show"}},
        {"register write 0 --reg 0x10 -v 2", {"register", "write", "0", "--reg", "0x10", "-v", "2"}},
        {"shell 'echo \"a   b\"'", {"shell", "echo \"a   b\""}},
        {"shell echo \"a   b\" `c d`", {"shell", "echo", "a   b", "c d"}},
        // Quotes inside a word are characters of the word.
        {"shell echo a'|'b x\"y z\"", {"shell", "echo", "a'|'b", "x\"y", "z\""}},
        {"x 'it\\'s' \"say \\\"hi\\\"\"", {"x", "it's", "say \"hi\""}},
        // Only the backslash right before the quote counts: this quote is kept, not closing.
        {"x 'a\\\\' b", {"x", "a\\' b"}},
        {"x '' \"\" y", {"x", "y"}},
        {"x 'never closed  ", {"x", "never closed"}},
        {"x \"a\"", {"x", "a"}},
        {"--reg=10 --", {"--reg=10", "--"}},
    };
    for (const auto& [line, words] : lines) {
        EXPECT_EQ(split(line), words) << line;
        EXPECT_EQ(split(line), parserWords(line)) << line;
    }
}

TEST(CommandLineWordsTest, AnEqualsSignBeforeAQuoteIsABlankOnlyInAnOptionTypedAsAWordOfItsOwn)
{
    const std::vector<std::pair<std::string, Words>> lines{
        // Inside a quoted word.
        {"shell 'echo --format=\"%h\"'", {"shell", "echo --format=\"%h\""}},
        {"shell 'printf \"[%s]\" --x=\"b c\"'", {"shell", "printf \"[%s]\" --x=\"b c\""}},
        {"gpio status -f 'a-b=\"c\".json'", {"gpio", "status", "-f", "a-b=\"c\".json"}},
        // In a word that is no option: no name, or more than two dashes.
        {"shell echo a-b=\"c\"", {"shell", "echo", "a-b=\"c\""}},
        {"x -=\"a\" --=\"b\" ---c=\"d\"", {"x", "-=\"a\"", "--=\"b\"", "---c=\"d\""}},
        // Not the option's own '=': its value is d="e".
        {"--c=d=\"e\"", {"--c=d=\"e\""}},
        // Every form reads as the long one, which the parser reads itself; an option without a long name
        // takes its value as the word after it.
        {"--reg=\"1 0\" --data='12' -v=`3` a=\"b c\"", {"--reg=1 0", "--data=12", "-v", "3", "a=\"b", "c\""}},
        {"-v=2 -f=a=b.json --reg=10 -x=", {"-v", "2", "--file=a=b.json", "--reg=10", "-x="}},
        // A flag reads its value as the parser reads it in the long form; a flag without one takes none.
        {"-j=1 -j=\"true\" -j= --json=x] -q=1", {"--json=1", "--json=true", "--json=", "--json=x]", "-q=1"}},
        // An empty value is the option's, never the word after it.
        {"--file= --data=\"\" x -f='' -v=", {"--file", "", "--data", "", "x", "-f", "", "-v", ""}},
    };
    for (const auto& [line, words] : lines) {
        EXPECT_EQ(split(line), words) << line;
    }
}

TEST(CommandLineWordsTest, AnEqualsSignIsReadOnlyWhereTheCommandTakesTheOptionBeforeIt)
{
    const std::vector<std::pair<std::string, Words>> lines{
        // No option of the command: a word as typed, a quote in it an ordinary character.
        {"-x=3 -DNAME=1 -std=c99 -2500=2500", {"-x=3", "-DNAME=1", "-std=c99", "-2500=2500"}},
        {"-x=\"a b\" --name=\"c\"", {"-x=\"a", "b\"", "--name=\"c\""}},
        // The command's own option, also typed after its values.
        {"shell echo -v=2 -f=x", {"shell", "echo", "-v", "2", "-f=x"}},
        {"SHELL -v=\"a b\" -f=\"c\"", {"SHELL", "-v", "a b", "-f=\"c\""}},
        // After "--", quoted or not, every word is the command's as typed.
        {"shell -- echo -v=2 -DNAME=\"x y\" z", {"shell", "--", "echo", "-v=2", "-DNAME=\"x", "y\"", "z"}},
        {"shell '--' -v=2", {"shell", "--", "-v=2"}},
        {"-- -v=2", {"--", "-v=2"}},
        // The value of the option before is a word as typed, a "--" too, and options go on after it.
        {"--file -v=2 --file=-- -v=3 -f -- -v=4 -f '--' -v=5", {"--file", "-v=2", "--file=--", "-v", "3", "-f", "--",
                                                                 "-v", "4", "-f", "--", "-v", "5"}},
        {"shell -v -- -v=2 -- -v=3", {"shell", "-v", "--", "-v", "2", "--", "-v=3"}},
        // A "--" right after the values of an option that takes several ends only those values.
        {"-r 5 6 -- -v=2 -- -v=3", {"-r", "5", "6", "--", "-v", "2", "--", "-v=3"}},
        {"-r=5 -- -v=2", {"--regs=5", "--", "-v", "2"}},
        // A whole quoted word that is such an option reads as the unquoted one, its value the rest of its text as
        // typed, an empty one too.
        {"'-f=q.json' `-v=2` \"-j=1\" '-f=\"a b\"' '-f=' '-f=x=y.json' x",
         {"--file=q.json", "-v", "2", "--json=1", "--file=\"a b\"", "-f", "", "--file=x=y.json", "x"}},
        // Any other quoted word is as typed: the value of the option before, a flag without a long name, an
        // option of another command, a word after "--".
        {"-f '-v=2' '-q=1' shell '-f=x' -- '-v=3'", {"-f", "-v=2", "-q=1", "shell", "-f=x", "--", "-v=3"}},
    };
    for (const auto& [line, words] : lines) {
        EXPECT_EQ(split(line), words) << line;
    }
}

TEST(CommandLineWordsTest, TextRightAfterAClosingQuoteOrANulByteIsRefused)
{
    const std::vector<std::pair<std::string, std::string>> lines{
        {"register write 0 --reg '1'0 -v 2", "Text right after a closing quote: '1'0" + WORD_ENDS},
        {"shell echo \"a\"b", "Text right after a closing quote: \"a\"b" + WORD_ENDS},
        {"x `a`b", "Text right after a closing quote: `a`b" + WORD_ENDS},
        {"x 'a''b' c", "Text right after a closing quote: 'a''b'" + WORD_ENDS},
        {"x 'a b'c d", "Text right after a closing quote: 'a b'c" + WORD_ENDS},
        {"x 'a\\'b'c", "Text right after a closing quote: 'a\\'b'c" + WORD_ENDS},
        {"--reg=\"1\"0", "Text right after a closing quote: \"1\"0" + WORD_ENDS},
        {std::string("shell echo a\0b", 14), "The line holds a NUL byte (byte 13 of the line)"},
        {std::string("'\0'", 3), "The line holds a NUL byte (byte 2 of the line)"},
    };
    for (const auto& [line, message] : lines) {
        try {
            split(line);
            ADD_FAILURE() << line << ": read without error";
        } catch (const UnreadableLineError& e) {
            EXPECT_EQ(e.what(), message);
            EXPECT_EQ(e.get_exit_code(), static_cast<int>(CLI::ExitCodes::InvalidError));
        }
    }
}

// What the parser reads from `line` in a tree of each kind of option: the
// values, or the message of its refusal.
std::string parsed(const std::string& line)
{
    CLI::App app;
    bool stack = false;
    int length = -1;
    std::string file = "none";
    std::vector<int> registers;
    std::vector<std::string> words;
    app.add_flag("-s,--stack", stack);
    app.add_option("-l,--length", length);
    app.add_option("-f,--file", file);
    app.add_option("-r,--registers", registers);
    app.add_option("words", words);
    takeValuesAsTyped(app);
    try {
        app.parse(parserArguments(line, app));
    } catch (const CLI::ParseError& e) {
        std::ostringstream out;
        app.exit(e, out, out);
        return out.str();
    }
    std::ostringstream out;
    out << "stack " << stack << ", length " << length << ", file [" << file << "], registers";
    for (int r : registers) {
        out << ' ' << r;
    }
    out << ", words";
    for (const std::string& word : words) {
        out << " [" << word << ']';
    }
    return out.str();
}

TEST(CommandLineWordsTest, EachShortFormReadsAsItsLongForm)
{
    const std::vector<std::pair<std::string, std::string>> forms{
        {"-s=1 x", "--stack=1 x"},
        {"-s=\"false\"", "--stack=false"},
        {"-s=x]", "--stack=x]"},
        {"-s= x", "--stack= x"},
        {"-l=4 x", "--length=4 x"},
        {"-l=\"4\"", "--length=4"},
        {"-l=x]", "--length=x]"},
        {"-f=-s x", "--file=-s x"},
        {"-f=\"a b\" x", "--file='a b' x"},
        {"-f=-- -l=4 x", "--file=-- --length=4 x"},
        {"-r=5 6 -- -l=4", "--registers=5 6 -- --length=4"},
        {"'-f=a b' x", "--file='a b' x"},
        {"\"-s=false\" '-l=4'", "--stack=false --length=4"},
    };
    for (const auto& [shortForm, longForm] : forms) {
        EXPECT_EQ(parsed(shortForm), parsed(longForm)) << shortForm;
    }
}

TEST(CommandLineWordsTest, AValueTypedAfterAnEqualsSignIsTheOptionsOwnEvenWhenEmpty)
{
    const std::string NOT_A_NUMBER = " = \nRun with --help for more information.\n";
    const std::vector<std::pair<std::string, std::string>> lines{
        {"-f=-- -l=4 x", "stack 0, length 4, file [--], registers, words [x]"},
        {"-r=5 6 -- -l=4", "stack 0, length 4, file [none], registers 5 6, words"},
        {"--file= -s", "stack 1, length -1, file [], registers, words"},
        {"--file=\"\" x", "stack 0, length -1, file [], registers, words [x]"},
        {"-f= x", "stack 0, length -1, file [], registers, words [x]"},
        {"-f=''", "stack 0, length -1, file [], registers, words"},
        {"'-f=' x", "stack 0, length -1, file [], registers, words [x]"},
        // An empty value is no number.
        {"--length= 4", "Could not convert: --length" + NOT_A_NUMBER},
        {"-l=\"\" 4", "Could not convert: --length" + NOT_A_NUMBER},
        {"-r= 5", "Could not convert: --registers" + NOT_A_NUMBER},
    };
    for (const auto& [line, values] : lines) {
        EXPECT_EQ(parsed(line), values) << line;
    }
}

TEST(CommandLineWordsTest, WordsInSquareBracketsReachTheirOptionsAsTyped)
{
    CLI::App app;
    std::vector<std::string> texts;
    std::vector<int> numbers;
    std::string one;
    app.add_option("texts", texts);
    app.add_option("-n", numbers);
    app.add_option("--one", one);
    takeValuesAsTyped(app);
    const auto parse = [&](const std::string& line) {
        app.clear();
        app.parse(parserArguments(line, app));
    };

    parse("[x] '[a,b]' [] a] --one=[y]");
    EXPECT_EQ(texts, (Words{"[x]", "[a,b]", "[]", "a]"}));
    EXPECT_EQ(one, "[y]");
    // Several values are several words; a list in brackets is no number.
    parse("-n 5 6");
    EXPECT_EQ(numbers, (std::vector<int>{5, 6}));
    try {
        parse("-n [5,6]");
        ADD_FAILURE() << "[5,6] read as numbers";
    } catch (const CLI::ConversionError& e) {
        std::ostringstream out;
        EXPECT_EQ(app.exit(e, out, out), static_cast<int>(CLI::ExitCodes::ConversionError));
        EXPECT_EQ(out.str(), "Could not convert: -n = [5,6]\nRun with --help for more information.\n");
    }
}

TEST(CommandLineWordsTest, UnexpectedWordsAreShownAsTypedInTheOrderTyped)
{
    CLI::App app;
    takeValuesAsTyped(app);
    try {
        app.parse(parserArguments("x] y [z] -x=3 '\"a b\"'", app));
        ADD_FAILURE() << "no word refused";
    } catch (const CLI::ExtrasError&) {
        EXPECT_EQ(std::string(unexpectedWordsError(app.remaining()).what()),
                  "The following arguments were not expected: x] y [z] -x=3 \"a b\"");
    }
}

}  // namespace
