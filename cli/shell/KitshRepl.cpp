#include "cli/shell/KitshRepl.h"


#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/shell/AbstractCliCommand.h"
#include "cli/shell/CommandErrors.h"
#include "cli/shell/CommandFactory.h"
#include "cli/shell/CommandLineWords.h"
#include "cli/shell/DkConnectionHandler.h"
#include "cli/shell/TerminalLineReader.h"
#include "cli/shell/WholeLineOutput.h"
#include "client/link/StrUtils.h"

namespace {

// Code of a line whose command threw a std::exception, and of any other throw.
constexpr int CODE_STD_EXCEPTION = 52;
constexpr int CODE_UNKNOWN_EXCEPTION = 53;

const std::string HEADER_ROW(78, '#');

constexpr std::array<std::string_view, 3> EXIT_WORDS{"quit", "q", "exit"};
constexpr std::array<std::string_view, 2> HELP_WORDS{"help", "h"};
constexpr std::array<std::string_view, 2> DETAILED_HELP_WORDS{"help-details", "d"};

// The whole line, as typed (no trimming), equals one of the words in any case.
template <std::size_t N>
bool isOneOf(const std::string& line, const std::array<std::string_view, N>& words)
{
    return std::any_of(words.begin(), words.end(), [&line](std::string_view word) {
        return varnel::str::equals(line, word, varnel::str::Case::INSENSITIVE);
    });
}

// A line read from a terminal while the terminal itself edited lines, long
// enough that it may have dropped part of it. It runs nothing.
const char* const CUT_LINE_REFUSAL =
    "Line too long for the terminal: this line was typed while a command ran, when the terminal passes on at most "
    "4095 bytes of a line and drops the rest, so it may have been cut, and it did not run. Type it again at the "
    "prompt, where a line of any length is read whole";

// How reading the next line ended.
enum class ReadResult { Line, CutLine, End };

// What became of one line. Exit is kept apart from the codes so that a
// command failing with any code, whatever its value, still counts as failed.
struct LineResult {
    enum class Outcome { Success, Failure, Exit };

    Outcome outcome;
    int code;  // 0 unless Failure; a failure's code is never 0

    static LineResult success() { return {Outcome::Success, 0}; }
    static LineResult exit() { return {Outcome::Exit, 0}; }
    static LineResult failure(int code) { return {Outcome::Failure, code != 0 ? code : CODE_STD_EXCEPTION}; }
};

}  // namespace

class KitshRepl::Impl {
public:
    Impl(const std::string& title, std::istream& in, bool echo, bool failFast, std::ostream& out,
         bool printResult, std::string prompt, std::unique_ptr<CommandFactory> factory)
        : prompt(std::move(prompt)),
          in(in),
          out(out),
          factory(factory ? std::move(factory) : std::make_unique<CommandFactory>()),
          failFast(failFast),
          echo(echo),
          printResult(printResult)
    {
        if (in.rdbuf() == std::cin.rdbuf() && TerminalLineReader::isTerminal(STDIN_FILENO)) {
            terminal.emplace(STDIN_FILENO, out.rdbuf() == std::cout.rdbuf() ? STDOUT_FILENO : -1);
        }
        initialiseApp(title);
    }

    int run();
    Stats getStats() const { return {failFast, commands, successes, failures}; }

private:
    void initialiseApp(const std::string& title);
    // The prompt as shown, with the blank that ends it.
    std::string promptText() const { return prompt + ' '; }
    void printPrompt();
    ReadResult readNextLine(std::string& line);
    LineResult refuseCutLine();
    static bool isComment(const std::string& line) { return firstNonWhiteChar(line) == '#'; }
    static char firstNonWhiteChar(const std::string& line);
    void printCmdHeader(const std::string& line);
    LineResult parseAndExecuteCmd(const std::string& line);
    LineResult evaluate(const std::string& line);
    LineResult reportParserError(const CLI::Error& error);
    LineResult reportFailure(const std::exception& error);
    LineResult settleResult(LineResult result);
    void printFooter(const LineResult& result);
    void incrementStats(const LineResult& result);

    std::string prompt;
    std::istream& in;
    // Reads `in` when it is standard input on a terminal.
    std::optional<TerminalLineReader> terminal;
    std::ostream& out;
    uint32_t commands = 0;
    uint32_t successes = 0;
    uint32_t failures = 0;
    CLI::App app{"", ""};
    // Declared after the app: the command objects die before the parser tree
    // that calls back into them.
    std::unique_ptr<CommandFactory> factory;
    bool failFast;
    bool echo;
    bool printResult;
};

void KitshRepl::Impl::initialiseApp(const std::string& title)
{
    app.description(title);
    factory->init(app, out);
    // A line is one command: once a command word is read, a later command
    // word is only a word (an unexpected one, or the shell's own), never a
    // second command.
    app.require_subcommand(0, 1);
    app.set_help_flag("-h,--help", "Also print subcommands details");
    app.set_help_all_flag("--list-commands", "Print subcommands help info");
    takeValuesAsTyped(app);
}

int KitshRepl::Impl::run()
{
    commands = successes = failures = 0;
    std::string line;
    while (true) {
        const ReadResult read = readNextLine(line);
        if (read == ReadResult::End) {
            return 0;
        }
        if (read == ReadResult::Line && (line.empty() || isComment(line))) {
            continue;
        }
        if (echo) {
            printCmdHeader(line);
        }
        const LineResult result = read == ReadResult::Line ? parseAndExecuteCmd(line) : refuseCutLine();
        if (result.outcome == LineResult::Outcome::Exit) {
            return 0;
        }
        const LineResult settled = settleResult(result);
        if (settled.outcome == LineResult::Outcome::Failure && failFast) {
            return settled.code;
        }
    }
}

void KitshRepl::Impl::printPrompt()
{
    out << promptText();
    pushOutPartialLine(out);
}

ReadResult KitshRepl::Impl::readNextLine(std::string& line)
{
    const auto showPrompt = [this] {
        if (!echo) {
            printPrompt();
        }
    };
    if (!terminal) {
        showPrompt();
        return std::getline(in, line) ? ReadResult::Line : ReadResult::End;
    }
    switch (terminal->readLine(line, showPrompt, promptText())) {
    case TerminalLineReader::Result::Line:
        return ReadResult::Line;
    case TerminalLineReader::Result::MayHaveBeenCut:
        return ReadResult::CutLine;
    case TerminalLineReader::Result::End:
        return ReadResult::End;
    case TerminalLineReader::Result::Error:
        in.setstate(std::ios::badbit);  // no end of input: the caller tells the read error apart
        return ReadResult::End;
    }
    return ReadResult::End;
}

LineResult KitshRepl::Impl::refuseCutLine()
{
    out << std::endl << CUT_LINE_REFUSAL << std::endl;
    return LineResult::failure(static_cast<int>(CLI::ExitCodes::InvalidError));
}

char KitshRepl::Impl::firstNonWhiteChar(const std::string& line)
{
    const auto first = line.find_first_not_of(" \t");
    return first == std::string::npos ? '\0' : line[first];
}

void KitshRepl::Impl::printCmdHeader(const std::string& line)
{
    ++commands;
    out << "\n\n"
        << HEADER_ROW << '\n'
        << "Script CMD [" << commands << "] " << prompt << ' ' << line << '\n'
        << HEADER_ROW << std::endl;
}

LineResult KitshRepl::Impl::parseAndExecuteCmd(const std::string& line)
{
    out << std::endl;
    const LineResult result = evaluate(line);
    app.clear();
    return result;
}

LineResult KitshRepl::Impl::evaluate(const std::string& line)
{
    if (isOneOf(line, EXIT_WORDS)) {
        return LineResult::exit();
    }
    if (isOneOf(line, HELP_WORDS)) {
        out << app.help("", CLI::AppFormatMode::Normal);
        return LineResult::success();
    }
    if (isOneOf(line, DETAILED_HELP_WORDS)) {
        out << app.help("", CLI::AppFormatMode::All);
        return LineResult::success();
    }
    try {
        app.parse(parserArguments(line, app));
        return LineResult::success();
    } catch (const CLI::Error& e) {
        return reportParserError(e);
    } catch (const varnel::dk::ExternalCommandFailed& e) {
        out << e.what() << std::endl;
        return LineResult::failure(e.getCode());
    } catch (const std::exception& e) {
        return reportFailure(e);
    } catch (...) {
        out << "Unexpected error" << std::endl;
        return LineResult::failure(CODE_UNKNOWN_EXCEPTION);
    }
}

LineResult KitshRepl::Impl::reportParserError(const CLI::Error& error)
{
    // Help requests come through here as well, with the code 0, and win.
    // Otherwise words that no command takes (a stray word before the command
    // word, as `help` in "help ram write") are reported before anything the
    // command's own words lack or hold wrong, which the parser checks first:
    // the same mistake gives the same code whichever command follows it.
    std::vector<std::string> unexpected = app.remaining();
    if (unexpected.empty() && dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        unexpected = app.remaining(true);  // those the command itself did not take
    }
    const int code = error.get_exit_code() != 0 && !unexpected.empty() ? app.exit(unexpectedWordsError(unexpected), out, out)
                                                                        : app.exit(error, out, out);
    return code == 0 ? LineResult::success() : LineResult::failure(code);
}

LineResult KitshRepl::Impl::reportFailure(const std::exception& error)
{
    out << error.what() << std::endl;
    return LineResult::failure(CODE_STD_EXCEPTION);
}

// Counts the line's result and writes its result line. A link that the line
// opened ("dk connect") is held to that result: reported lost before it, it
// fails the line; a loss reported after it is a later one.
LineResult KitshRepl::Impl::settleResult(LineResult result)
{
    const auto write = [&](const std::exception* linkLost) {
        if (linkLost != nullptr && result.outcome == LineResult::Outcome::Success) {
            result = reportFailure(*linkLost);
        }
        incrementStats(result);
        printFooter(result);
    };
    if (const auto handler = AbstractCliCommand::findDkConnectionHandler()) {
        handler->settleLineResult(write);
    } else {
        write(nullptr);
    }
    return result;
}

void KitshRepl::Impl::printFooter(const LineResult& result)
{
    if (printResult) {
        out << (result.outcome == LineResult::Outcome::Success ? "[CLI CMD]: SUCCESS\n" : "[CLI CMD]: ERROR\n")
            << std::endl;
    }
}

void KitshRepl::Impl::incrementStats(const LineResult& result)
{
    ++(result.outcome == LineResult::Outcome::Success ? successes : failures);
}

KitshRepl::KitshRepl(const std::string& title, std::istream& in, bool echo, bool failFast, std::ostream& out,
                     bool printResult, std::string prompt)
    : KitshRepl(title, in, echo, failFast, out, printResult, std::move(prompt), nullptr)
{
}

KitshRepl::KitshRepl(const std::string& title, std::istream& in, bool echo, bool failFast, std::ostream& out,
                     bool printResult, std::string prompt, std::unique_ptr<CommandFactory> factory)
    : impl(std::make_unique<Impl>(title, in, echo, failFast, out, printResult, std::move(prompt),
                                  std::move(factory)))
{
}

KitshRepl::~KitshRepl() = default;

int KitshRepl::run()
{
    return impl->run();
}

KitshRepl::Stats KitshRepl::getStats() const
{
    return impl->getStats();
}
