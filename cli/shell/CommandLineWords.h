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

// The words of one command line, read with what `tree` (the root of the
// command tree that parses them) knows of its commands' options. Blanks (any
// white space) separate words. A word that begins with a quote (', " or `)
// runs to the matching quote, blanks included; inside it a backslash before
// that quote keeps the quote; a word whose quote is never closed runs to the
// end of the line. A quote anywhere else in a word is an ordinary character,
// and so is an '=', but in a word that begins with an option that the
// parser takes there (an option of the command chosen by the words before
// it, not the value of the option before, not after a "--" that ends the
// options): typed -n=value or --name=value, the value quoted ("value") or
// not, it reads as the parser reads the option's long form --name=value,
// with that value. A whole quoted word whose text is such an option with its
// value ('-n=value') reads so too, its value the rest of its text as typed.
// An empty value (--name=, -n="", '-n=') is the option's value too, never
// the word after it. Every other word, quoted or not, reaches its command as
// typed. Empty words are dropped. Reading takes one pass over the line.
//
// Throws UnreadableLineError for a closing quote followed by anything but a
// blank (where a shell would join the two, this loop would have lost text)
// and for a line that holds a NUL byte (no word can carry one on to a
// command or to the system shell).
std::vector<std::string> splitCommandLine(const std::string& line, const CLI::App& tree);

// The words of `line` as `tree` parses them: split as above, marked (see
// `takeValuesAsTyped`), the last one first. A "--" before the command word is
// refused as an unexpected word: there it marks nothing, and the parser would
// take the command word after it as a plain word, run nothing and accept the
// line, a success that did nothing.
std::vector<std::string> parserArguments(const std::string& line, const CLI::App& tree);

// The refusal of the words that no command took (as the parser hands them
// back: in the order typed, marked), each shown as typed, in the order typed.
CLI::ExtrasError unexpectedWordsError(std::vector<std::string> words);

// Has every option of `app`'s tree take its values as typed, and the
// parser's messages show them so. Run it once the tree is complete: the
// options added later are not covered.
//
// The parser reads a value that begins with '[' and ends with ']' as a list
// ("[a,b]" as a and b, "[x]" as x) wherever several values can go, a quoted
// word too. `parserArguments` gives every word that ends in ']' a mark that
// no typed word can hold (a NUL byte), so no value the parser sees ends in
// ']', and here every option, and the parser's messages, drop the mark
// again before a value is used or shown.
//
// The parser reads an empty value (typed --name=) of an option whose values
// are not text (their help shows no TEXT) as 0, or the type's first value:
// here such an option refuses it as a value that cannot be converted.
void takeValuesAsTyped(CLI::App& app);
