#include "cli/shell/CommandLineWords.h"

#include <CLI/StringTools.hpp>

#include <algorithm>
#include <locale>
#include <string_view>

namespace {

const std::string_view QUOTES = "'\"`";

bool isBlank(char c)
{
    return std::isspace(c, std::locale());
}

std::string_view trimmedFront(std::string_view text)
{
    const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    return text.substr(static_cast<std::size_t>(first - text.begin()));
}

// `text` from its start up to the next blank.
std::string_view typedWord(std::string_view text)
{
    return text.substr(0, static_cast<std::size_t>(std::find_if(text.begin(), text.end(), isBlank) - text.begin()));
}

// Reads the quoted word at the start of `rest` (which begins with its quote)
// into `word` and moves `rest` past it.
void readQuotedWord(std::string_view& rest, std::string& word)
{
    const char quote = rest.front();
    std::size_t close = rest.find(quote, 1);
    bool escapedQuote = false;
    while (close != std::string_view::npos && rest[close - 1] == '\\') {
        close = rest.find(quote, close + 1);
        escapedQuote = true;
    }
    if (close == std::string_view::npos) {
        word = rest.substr(1);
        rest = {};
    } else {
        if (close + 1 < rest.size() && !isBlank(rest[close + 1])) {
            const std::string_view asTyped = rest.substr(0, close + 1 + typedWord(rest.substr(close + 1)).size());
            throw UnreadableLineError("Text right after a closing quote: " + std::string(asTyped) +
                                      " (a quoted word ends at its closing quote)");
        }
        word = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
    }
    if (escapedQuote) {
        word = CLI::detail::find_and_replace(word, std::string{'\\', quote}, std::string(1, quote));
    }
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
    // The parser's own reading of --name="value", on the trimmed line as it
    // does it: the '=' becomes a blank.
    const std::string text =
        CLI::detail::find_and_modify(CLI::detail::trim_copy(line), "=", CLI::detail::escape_detect);

    std::vector<std::string> words;
    std::string_view rest = text;
    while (!rest.empty()) {
        std::string word;
        if (QUOTES.find(rest.front()) != std::string_view::npos) {
            readQuotedWord(rest, word);
        } else {
            word = typedWord(rest);
            rest.remove_prefix(word.size());
        }
        if (!word.empty()) {
            words.push_back(std::move(word));
        }
        rest = trimmedFront(rest);
    }
    return words;
}
