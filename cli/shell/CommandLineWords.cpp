#include "cli/shell/CommandLineWords.h"

#include <algorithm>
#include <locale>
#include <string_view>

namespace {

const std::string_view QUOTES = "'\"`";

// No typed word holds one: a line with a NUL byte is refused.
constexpr char PARSER_MARK = '\0';

// `text` without the marks parserArguments gave its words.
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

// Where the words read so far stand in the command tree: the command they
// chose, and whether a "--" ended its options. A word is kitsh's option only
// where the parser will take it as one.
class TreePosition {
public:
    explicit TreePosition(const CLI::App& root) : command(&root) {}

    // Whether `name` (-n or --name) is an option that the parser takes here.
    bool takesOption(std::string_view name) const
    {
        return !optionsEnded && command->get_option_no_throw(std::string(name)) != nullptr;
    }

    // Moves past `word`: into the command it names, or past the options.
    void pass(const std::string& word)
    {
        if (word == "--") {
            optionsEnded = true;
        }
        if (optionsEnded || word.starts_with('-')) {
            return;
        }
        const auto named = command->get_subcommands(
            [&word](const CLI::App* sub) { return !sub->get_name().empty() && sub->check_name(word); });
        if (!named.empty()) {
            command = named.front();
        }
    }

private:
    const CLI::App* command;
    bool optionsEnded = false;
};

// Reads the unquoted word at the start of `rest` into `words` and moves
// `rest` past it. Where `position` takes the word's option, one typed
// --name="value" ends at its '=' and leaves `rest` at the quote, so that its
// value is read next as a quoted word, and one typed -n=value is read as -n
// and value. Any other word is read as typed.
void readTypedWord(std::string_view& rest, const TreePosition& position, std::vector<std::string>& words)
{
    const std::string_view word = typedWord(rest);
    const std::size_t equals = word.find('=');
    const bool valueFollows = equals != std::string_view::npos && equals + 1 < word.size();
    const std::string_view name = valueFollows ? word.substr(0, equals) : std::string_view{};
    const std::size_t dashes = valueFollows ? optionNameDashes(name) : 0;
    const bool option = dashes > 0 && position.takesOption(name);
    if (option && isQuote(word[equals + 1])) {
        words.emplace_back(name);
        rest.remove_prefix(equals + 1);
        return;
    }
    rest.remove_prefix(word.size());
    if (option && dashes == 1) {
        words.emplace_back(name);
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

std::vector<std::string> splitCommandLine(const std::string& line, const CLI::App& tree)
{
    if (const std::size_t nul = line.find('\0'); nul != std::string::npos) {
        throw UnreadableLineError("The line holds a NUL byte (byte " + std::to_string(nul + 1) + " of the line)");
    }
    std::vector<std::string> words;
    TreePosition position(tree);
    for (std::string_view rest = trimmedFront(trimmedBack(line)); !rest.empty(); rest = trimmedFront(rest)) {
        const std::size_t before = words.size();
        if (isQuote(rest.front())) {
            words.push_back(readQuotedWord(rest));
        } else {
            readTypedWord(rest, position, words);
        }
        if (words.back().empty()) {
            words.pop_back();
        }
        for (std::size_t read = before; read < words.size(); ++read) {
            position.pass(words[read]);
        }
    }
    return words;
}

std::vector<std::string> parserArguments(const std::string& line, const CLI::App& tree)
{
    std::vector<std::string> words = splitCommandLine(line, tree);
    // Before the command word only the root's flags can come.
    const auto commandWord =
        std::find_if(words.begin(), words.end(), [](const std::string& word) { return !word.starts_with('-'); });
    if (std::find(words.begin(), commandWord, "--") != commandWord) {
        throw CLI::ExtrasError(std::vector<std::string>{"--"});
    }
    std::reverse(words.begin(), words.end());
    for (std::string& word : words) {
        if (word.ends_with(']')) {
            word += PARSER_MARK;
        }
    }
    return words;
}

CLI::ExtrasError unexpectedWordsError(std::vector<std::string> words)
{
    // The parser's error lists the words it is given last first, as it takes
    // a line's words; they come in the order typed.
    std::reverse(words.begin(), words.end());
    for (std::string& word : words) {
        word = unmarked(std::move(word));
    }
    return CLI::ExtrasError(std::move(words));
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
