#include "cli/shell/CommandLineWords.h"

#include <algorithm>
#include <locale>
#include <string_view>

namespace {

const std::string_view QUOTES = "'\"`";

// No typed word holds one: a line with a NUL byte is refused.
constexpr char PARSER_MARK = '\0';

// `text` without the marks markedForParser gave its words.
std::string unmarked(std::string text)
{
    std::erase(text, PARSER_MARK);
    return text;
}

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

// How many dashes begin `text` (what comes before an '=') when it is an
// option's name with its one or two dashes (-n or --name); 0 otherwise.
std::size_t optionNameDashes(std::string_view text)
{
    const std::size_t dashes = text.starts_with("--") ? 2 : text.starts_with('-') ? 1 : 0;
    return dashes > 0 && text.size() > dashes && text[dashes] != '-' ? dashes : 0;
}

// Reads the unquoted word at the start of `rest` into `words` and moves
// `rest` past it. An option typed --name="value" ends at its '=' and leaves
// `rest` at the quote, so that its value is read next as a quoted word; a
// short option typed -n=value is read as -n and value.
void readTypedWord(std::string_view& rest, std::vector<std::string>& words)
{
    const std::string_view word = typedWord(rest);
    const std::size_t equals = word.find('=');
    const bool valueFollows = equals != std::string_view::npos && equals + 1 < word.size();
    const std::size_t dashes = valueFollows ? optionNameDashes(word.substr(0, equals)) : 0;
    if (dashes > 0 && isQuote(word[equals + 1])) {
        words.emplace_back(word.substr(0, equals));
        rest.remove_prefix(equals + 1);
        return;
    }
    rest.remove_prefix(word.size());
    if (dashes == 1) {
        words.emplace_back(word.substr(0, equals));
        words.emplace_back(word.substr(equals + 1));
    } else {
        words.emplace_back(word);
    }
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
        if (isQuote(rest.front())) {
            words.push_back(readQuotedWord(rest));
        } else {
            readTypedWord(rest, words);
        }
        if (words.back().empty()) {
            words.pop_back();
        }
    }
    return words;
}

std::vector<std::string> markedForParser(std::vector<std::string> words)
{
    for (std::string& word : words) {
        if (word.ends_with(']')) {
            word += PARSER_MARK;
        }
    }
    return words;
}

void unmarkValuesOf(CLI::App& app)
{
    const CLI::Validator unmark(
        [](std::string& value) {
            value = unmarked(std::move(value));
            return std::string{};  // no error
        },
        "");
    for (CLI::Option* option : app.get_options()) {
        option->transform(unmark);  // a transform goes before the option's other checks and conversions
    }
    for (CLI::App* sub : app.get_subcommands({})) {
        unmarkValuesOf(*sub);
    }
    if (app.get_parent() == nullptr) {
        // Words that nothing took are shown in the parser's messages as they are held.
        app.failure_message(
            [](const CLI::App* failed, const CLI::Error& e) { return unmarked(CLI::FailureMessage::simple(failed, e)); });
    }
}
