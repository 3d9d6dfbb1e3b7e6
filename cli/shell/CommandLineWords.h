#pragma once

#include <CLI/App.hpp>
#include <CLI/Error.hpp>

#include <string>
#include <vector>

// A command line that cannot be read into words as typed. The command loop
// reports it like any line the parser refuses; nothing of the line runs.
class UnreadableLineError : public CLI::ParseError {
public:
    explicit UnreadableLineError(std::string message);
};

// The words of one command line. Blanks (any white space) separate words.
// A word that begins with a quote (', " or `) runs to the matching quote,
// blanks included; inside it a backslash before that quote keeps the quote;
// a word whose quote is never closed runs to the end of the line. A quote
// anywhere else in a word is an ordinary character. An unquoted word typed
// --name="value" or -n="value" reads as the option and its quoted value,
// and one typed -n=value as -n and value (the parser itself reads
// --name=value so); any other '=' is an ordinary character. Empty words are
// dropped. Reading takes one pass over the line.
//
// Throws UnreadableLineError for a closing quote followed by anything but a
// blank (where a shell would join the two, this loop would have lost text)
// and for a line that holds a NUL byte (no word can carry one on to a
// command or to the system shell).
std::vector<std::string> splitCommandLine(const std::string& line);

// The parser reads a value that begins with '[' and ends with ']' as a list
// ("[a,b]" as a and b, "[x]" as x) wherever several values can go, a quoted
// word too. Words reach their commands as typed instead: `markedForParser`
// gives every word that ends in ']' a mark that no typed word can hold (a
// NUL byte), so no value the parser sees ends in ']', and
// `unmarkValuesOf` has every option of `app`'s tree, and the parser's
// messages, drop the mark again before a value is used or shown. Run
// `unmarkValuesOf` once the tree is complete: the options added later keep
// their marks.
std::vector<std::string> markedForParser(std::vector<std::string> words);
void unmarkValuesOf(CLI::App& app);
