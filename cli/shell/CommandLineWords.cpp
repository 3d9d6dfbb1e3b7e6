#include "cli/shell/CommandLineWords.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <locale>
#include <string_view>
#include <utility>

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

bool isFlag(const CLI::Option& option)
{
    return option.get_items_expected_max() == 0;
}

// Where the words read so far stand in the command tree, as the parser will
// read them: the command they chose, the values the option before still
// takes, and whether a "--" ended the command's options. A word is kitsh's
// option only where the parser will take it as one.
class TreePosition {
public:
    explicit TreePosition(const CLI::App& root) : command(&root) {}

    // The option `name` (-n or --name) when the parser takes it here: not
    // after a "--" that ends the options, nor where the word is the value
    // of the option before.
    const CLI::Option* optionNamed(std::string_view name) const
    {
        return optionsEnded || valuesDue > 0 ? nullptr : command->get_option_no_throw(std::string(name));
    }

    // Moves past `word`: a value of the option before, an option, the "--"
    // that ends the options, or the command it names.
    void pass(const std::string& word)
    {
        if (valuesDue > 0) {  // a value whatever it holds, a "--" too
            --valuesDue;
            return;
        }
        if (std::exchange(moreValues, false)) {
            if (word == "--") {  // ends the option's values, not the command's options
                return;
            }
            if (room > 0 && !readAsOption(word) && namesCommand(word) == nullptr) {
                moreValues = true;
                --room;
                return;
            }
        }
        if (word == "--") {
            optionsEnded = true;
        }
        if (optionsEnded) {
            return;
        }
        if (readAsOption(word)) {
            passOption(word);
        } else if (const CLI::App* named = namesCommand(word)) {
            command = named;
        }
    }

private:
    // Whether the parser reads `word` as an option's word (one it then
    // takes, or refuses), not as a value: --name..., or -n... but for a
    // negative number that is no option's name.
    bool readAsOption(const std::string& word) const
    {
        std::string name;
        std::string value;
        if (CLI::detail::split_long(word, name, value)) {
            return true;
        }
        if (!CLI::detail::split_short(word, name, value)) {
            return false;
        }
        const bool digit = std::isdigit(static_cast<unsigned char>(name.front())) != 0;
        return !digit || command->get_option_no_throw("-" + name) != nullptr;
    }

    const CLI::App* namesCommand(const std::string& word) const
    {
        const auto named = command->get_subcommands(
            [&word](const CLI::App* sub) { return !sub->get_name().empty() && sub->check_name(word); });
        return named.empty() ? nullptr : named.front();
    }

    // Past an option's word: -n, --name, --name=value, -nvalue, or several
    // one-letter flags in one word (-ab, of which only the last takes values).
    void passOption(const std::string& word)
    {
        std::string name;
        std::string given;
        const bool isLong = CLI::detail::split_long(word, name, given);
        if (!isLong) {
            CLI::detail::split_short(word, name, given);
        }
        const CLI::Option* option = command->get_option_no_throw((isLong ? "--" : "-") + name);
        if (option == nullptr) {
            return;  // not the command's: refused, or a word of the command above
        }
        if (isFlag(*option)) {
            if (!isLong && !given.empty()) {
                passOption("-" + given);
            }
            return;
        }
        expectValuesOf(*option, given.empty() ? 0 : 1);
    }

    // As the parser does: an option takes its least number of values
    // whatever they are, and then, while it can take more, further words
    // that are no option and no command; a "--" right after them is only
    // their end.
    void expectValuesOf(const CLI::Option& option, int given)
    {
        const int least = std::min(option.get_type_size_min(), option.get_items_expected_min());
        int most = option.get_items_expected_max();
        if (most >= CLI::detail::expected_max_vector_size / 16 && !option.get_allow_extra_args()) {
            most = option.get_type_size_max() * option.get_expected_min();
        }
        valuesDue = std::max(0, least - given);
        const int taken = std::max(given, least);
        moreValues = most > taken || option.get_allow_extra_args();
        room = option.get_allow_extra_args() ? std::numeric_limits<int>::max() : most - taken;
    }

    const CLI::App* command;
    bool optionsEnded = false;
    // Words that the option before takes as its values, whatever they are.
    int valuesDue = 0;
    // Whether the option before may take the next word too (`room` more).
    bool moreValues = false;
    int room = 0;
};

// The words that the parser reads as `option` typed `name` with the value
// `value`, as it reads the option's long form --name=value. A value given
// in the same word, even an empty one, is the option's, never the next
// word: an empty value, which the parser's --name= does not keep, goes as
// a word of its own, and so does the value of an option without a long
// name (one that the parser reads with an '=' in no form).
void appendOptionWithValue(const CLI::Option& option, std::string_view name, std::string_view value,
                           std::vector<std::string>& words)
{
    const bool longForm = !option.get_lnames().empty() && (!value.empty() || isFlag(option));
    if (longForm) {
        const std::string longName = name.starts_with("--") ? std::string(name) : "--" + option.get_lnames().front();
        words.push_back(longName + "=" + std::string(value));
    } else {
        words.emplace_back(name);
        words.emplace_back(value);
    }
}

// The option that `word`, whose first '=' is at `equals`, begins with, typed
// -n=... or --name=..., where `position` takes it and its long form can be
// written; null otherwise, and for a word without an '=' (npos).
const CLI::Option* optionBefore(std::string_view word, std::size_t equals, const TreePosition& position)
{
    if (equals == std::string_view::npos) {
        return nullptr;
    }
    const std::string_view name = word.substr(0, equals);
    const CLI::Option* option = optionNameDashes(name) > 0 ? position.optionNamed(name) : nullptr;
    // A flag reads a value only in its long form.
    return option != nullptr && isFlag(*option) && option->get_lnames().empty() ? nullptr : option;
}

// The text of the quoted word at the start of `rest` (which begins with its
// quote); moves `rest` past it. One pass, however many quotes are escaped.
std::string quotedText(std::string_view& rest)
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

// Reads the quoted word at the start of `rest` into `words` (an empty one
// is no word) and moves `rest` past it. A word whose text begins with an
// option that `position` takes, -n=value or --name=value, reads as the
// unquoted one does, its value the rest of the text as typed, empty or not.
// In any other the '=' is a character.
void readQuotedWord(std::string_view& rest, const TreePosition& position, std::vector<std::string>& words)
{
    std::string word = quotedText(rest);
    const std::size_t equals = word.find('=');
    if (const CLI::Option* option = optionBefore(word, equals, position)) {
        appendOptionWithValue(*option, std::string_view(word).substr(0, equals),
                              std::string_view(word).substr(equals + 1), words);
    } else if (!word.empty()) {
        words.push_back(std::move(word));
    }
}

// Reads the unquoted word at the start of `rest` into `words` and moves
// `rest` past it. Where `position` takes the option the word begins with,
// one typed -n=value or --name=value, the value quoted ("value") or not,
// empty or not, reads as the option's long form with that value. Any other
// word is read as typed.
void readTypedWord(std::string_view& rest, const TreePosition& position, std::vector<std::string>& words)
{
    const std::string_view word = typedWord(rest);
    const std::size_t equals = word.find('=');
    const CLI::Option* option = optionBefore(word, equals, position);
    if (option == nullptr) {
        words.emplace_back(word);
        rest.remove_prefix(word.size());
        return;
    }
    const std::string name(word.substr(0, equals));
    rest.remove_prefix(equals + 1);
    std::string value;
    if (!rest.empty() && isQuote(rest.front())) {
        value = quotedText(rest);
    } else {
        value = typedWord(rest);
        rest.remove_prefix(value.size());
    }
    appendOptionWithValue(*option, name, value, words);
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
            readQuotedWord(rest, position, words);
        } else {
            readTypedWord(rest, position, words);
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

void takeValuesAsTyped(CLI::App& app)
{
    const CLI::Validator unmark(
        [](std::string& value) {
            value = unmarked(std::move(value));
            return std::string{};  // no error
        },
        "");
    for (CLI::Option* option : app.get_options()) {
        // Its help shows the value's type first (TEXT, INT, ...), then any checks (TEXT:FILE).
        if (!isFlag(*option) && !option->get_type_name().starts_with("TEXT")) {
            option->transform(CLI::Validator(
                [option](std::string& value) {
                    if (value.empty()) {  // the parser would take it for 0, or the type's first value
                        throw CLI::ConversionError(option->get_name(), std::vector<std::string>{value});
                    }
                    return std::string{};
                },
                ""));
        }
        option->transform(unmark);  // a transform goes before the option's other checks and conversions
    }
    for (CLI::App* sub : app.get_subcommands({})) {
        takeValuesAsTyped(*sub);
    }
    if (app.get_parent() == nullptr) {
        // Words that nothing took are shown in the parser's messages as they are held.
        app.failure_message(
            [](const CLI::App* failed, const CLI::Error& e) { return unmarked(CLI::FailureMessage::simple(failed, e)); });
    }
}
