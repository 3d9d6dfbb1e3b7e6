#include "cli/shell/CommandLineWords.h"

#include <algorithm>
#include <locale>
#include <string_view>

namespace {

const std::string_view QUOTES = "'\"`";

bool isQuote(char c)
{
    return QUOTES.find(c) != std::string_view::npos;
}

bool isBlank(char c)
{
    return std::isspace(c, std::locale());
}

std::string_view trimmedFront(std::string_view text)
{
    const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    return text.substr(static_cast<std::size_t>(first - text.begin()));
}

// Without its trailing blanks: a word whose quote is never closed ends
// where the line's text does, before the carriage return of a CRLF line.
std::string_view trimmedBack(std::string_view text)
{
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank);
    return text.substr(0, static_cast<std::size_t>(text.rend() - last));
}

// `text` from its start up to the next blank.
std::string_view typedWord(std::string_view text)
{
    return text.substr(0, static_cast<std::size_t>(std::find_if(text.begin(), text.end(), isBlank) - text.begin()));
}

// `text` (what comes before an '=') is an option's name with its one or two
// dashes: -n or --name.
bool isOptionName(std::string_view text)
{
    const std::size_t dashes = text.starts_with("--") ? 2 : text.starts_with('-') ? 1 : 0;
    return dashes > 0 && text.size() > dashes && text[dashes] != '-';
}

// Reads the unquoted word at the start of `rest` and moves `rest` past it.
// An option typed --name="value" ends at its '=' and leaves `rest` at the
// quote, so that its value is read next as a quoted word.
std::string readTypedWord(std::string_view& rest)
{
    std::string_view word = typedWord(rest);
    const std::size_t equals = word.find('=');
    if (equals != std::string_view::npos && equals + 1 < word.size() && isQuote(word[equals + 1]) &&
        isOptionName(word.substr(0, equals))) {
        word = word.substr(0, equals);
        rest.remove_prefix(equals + 1);
    } else {
        rest.remove_prefix(word.size());
    }
    return std::string(word);
}

// Reads the quoted word at the start of `rest` (which begins with its quote)
// and moves `rest` past it. One pass, however many quotes are escaped.
std::string readQuotedWord(std::string_view& rest)
{
    const char quote = rest.front();
    std::string word;
    std::size_t at = 1;
    for (; at < rest.size() && rest[at] != quote; ++at) {
        if (rest[at] == '\\' && at + 1 < rest.size() && rest[at + 1] == quote) {
            ++at;  // the quote, without its backslash
        }
        word += rest[at];
    }
    if (at == rest.size()) {  // never closed
        rest = {};
        return word;
    }
    const std::size_t after = at + 1;
    if (after < rest.size() && !isBlank(rest[after])) {
        const std::string_view asTyped = rest.substr(0, after + typedWord(rest.substr(after)).size());
        throw UnreadableLineError("Text right after a closing quote: " + std::string(asTyped) +
                                  " (a quoted word ends at its closing quote)");
    }
    rest.remove_prefix(after);
    return word;
}

}  // namespace

UnreadableLineError::UnreadableLineError(std::string message)
    // The parser's code for input refused before it is parsed.
    : CLI::ParseError("UnreadableLineError", std::move(message), CLI::ExitCodes::InvalidError)
{
}

std::vector<std::string> splitCommandLine(const std::string& line)
{
    if (const std::size_t nul = line.find('\0'); nul != std::string::npos) {
        throw UnreadableLineError("The line holds a NUL byte (byte " + std::to_string(nul + 1) + " of the line)");
    }
    std::vector<std::string> words;
    for (std::string_view rest = trimmedFront(trimmedBack(line)); !rest.empty(); rest = trimmedFront(rest)) {
        std::string word = isQuote(rest.front()) ? readQuotedWord(rest) : readTypedWord(rest);
        if (!word.empty()) {
            words.push_back(std::move(word));
        }
    }
    return words;
}
