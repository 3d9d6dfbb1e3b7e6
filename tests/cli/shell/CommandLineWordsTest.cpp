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
        CLI::App* shell = app.add_subcommand("shell")->ignore_case();
        shell->add_option("command")->allow_extra_args();
        shell->add_option("-v");
    }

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
        {"--reg=\"1 0\" --data='12' -v=`3` a=\"b c\"", {"--reg", "1 0", "--data", "12", "-v", "3", "a=\"b", "c\""}},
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
        // A short option typed -n=value reads as -n and value; the parser reads --name=value itself.
        {"-v=2 -f=a=b.json --reg=10 -x=", {"-v", "2", "-f", "a=b.json", "--reg=10", "-x="}},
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

TEST(CommandLineWordsTest, WordsInSquareBracketsReachTheirOptionsAsTyped)
{
    CLI::App app;
    std::vector<std::string> texts;
    std::vector<int> numbers;
    std::string one;
    app.add_option("texts", texts);
    app.add_option("-n", numbers);
    app.add_option("--one", one);
    unmarkValuesOf(app);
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
    unmarkValuesOf(app);
    try {
        app.parse(parserArguments("x] y [z] -x=3 '\"a b\"'", app));
        ADD_FAILURE() << "no word refused";
    } catch (const CLI::ExtrasError&) {
        EXPECT_EQ(std::string(unexpectedWordsError(app.remaining()).what()),
                  "The following arguments were not expected: x] y [z] -x=3 \"a b\"");
    }
}

}  // namespace
