#include "cli/shell/Kitsh.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <iostream>
#include <string>

#include "cli/shell/AbstractCliCommand.h"
#include "cli/shell/ConnectionErrors.h"
#include "cli/shell/DkConnectionHandler.h"
#include "cli/shell/JobOutputRelay.h"
#include "cli/shell/KitshNotificationProcessor.h"
#include "cli/shell/KitshRepl.h"
#include "cli/shell/KitshScript.h"
#include "cli/shell/StandardStreams.h"
#include "cli/shell/TerminalLineReader.h"

namespace {

const std::string KITSH_APP_NAME = "Kitsh";
const std::string KITSH_VERSION = "1.4.0+0.c695acf";

const char* const BANNER =
    "\n"
    "  ##   ##   ######   ########   ######   ##   ##\n"
    "  ##  ##      ##        ##     ##    ##  ##   ##\n"
    "  ## ##       ##        ##     ##        ##   ##\n"
    "  ####        ##        ##      ######   #######\n"
    "  ## ##       ##        ##           ##  ##   ##\n"
    "  ##  ##      ##        ##     ##    ##  ##   ##\n"
    "  ##   ##   ######      ##      ######   ##   ##\n"
    "\n"
    "      the haptics development kit shell\n";

constexpr uint16_t DEFAULT_TCP_PORT = 8282;

struct ProgramOptions {
    std::string comPort;
    std::string tcpAddress;
    uint16_t tcpPort = DEFAULT_TCP_PORT;
    std::string scriptPath;
    bool noConnection = false;
    const CLI::Option* tcpOption = nullptr;

    bool useTcp() const { return tcpOption->count() > 0; }
};

void registerOptions(CLI::App& app, ProgramOptions& options, const std::string& title)
{
    app.set_help_flag("-h,--help", "Print this help message and exit");
    app.add_option("-c,--comPort", options.comPort, "DevKit serial com port (ex: COM1)")->type_name("TEXT");
    // An option group without a name keeps its options out of the help.
    CLI::Option_group* hidden = app.add_option_group("");
    options.tcpOption = hidden->add_option("-t,--tcp", options.tcpAddress, "DevKit serial tcpAddress (ex: 127.0.0.1)")
                            ->type_name("TEXT");
    hidden->add_option("-p,--port", options.tcpPort, "DevKit serial com port (ex: 6222)")
        ->type_name("UINT")
        ->expected(1);
    app.add_option("-f,--file", options.scriptPath, "Script to execute")->type_name("TEXT");
    app.add_flag("-d", options.noConnection, "Do not attempt to connect to a dev kit automatically");
    app.set_version_flag("--version", title, "Display program version information and exit");
}

void printWelcome(std::ostream& out, const std::string& title)
{
    out << BANNER << std::endl << std::endl << std::endl;
    out << title << std::endl << std::endl;
    out << "Enter \"quit\", \"q\" or \"exit\" to exit from the program." << std::endl;
    out << "Enter \"help\" or  \"h\" to see the list of commands available (first level only)." << std::endl;
    out << "Enter \"help-details\" or \"d\" to see the list of commands available (recursively call subcommands "
           "help)."
        << std::endl;
    out << std::endl;
}

// Runs the commands of standard input until its end or an exit word. Input
// that cannot be read is no end of input: what was given after the failure
// never ran, so the run fails, as one whose script file cannot be read does.
int runStandardInput(const std::string& title)
{
    KitshRepl repl(title, std::cin, false, false, std::cout, true, ">");
    const int result = repl.run();
    const int readError = errno;  // left by the read that ended the loop
    if (standardInputReadFailed()) {
        reportStandardInputFailure(readError != 0 ? readError : EIO);
        return ESCAPED_ERROR_STATUS;
    }
    return result;
}

}  // namespace

class Kitsh::Impl {
public:
    Impl()
        : title(KITSH_APP_NAME + " - version " + KITSH_VERSION),
          notificationPrinter(std::cout),
          connectionHandler(std::make_shared<DkConnectionHandler>(notificationPrinter))
    {
        AbstractCliCommand::setDkConnectionHandler(connectionHandler);
    }

    int run(int argc, char** argv);

private:
    void connect(const ProgramOptions& options);

    std::string title;
    KitshNotificationProcessor notificationPrinter;
    // Declared last so it goes first: it hands the printer to its stacks.
    std::shared_ptr<DkConnectionHandler> connectionHandler;
};

int Kitsh::Impl::run(int argc, char** argv)
{
    CLI::App app("", "");
    ProgramOptions options;
    registerOptions(app, options, title);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e, std::cout, std::cerr);
    }

    if (TerminalLineReader::isTerminal(STDIN_FILENO)) {
        // The command loop reads a terminal a byte at a time, never past its
        // line. What else reads it (a kit choice, Enter to stop a reading)
        // must take no more than its own line either, or the next lines of a
        // paste would sit in a buffer that the loop does not see.
        std::setvbuf(stdin, nullptr, _IONBF, 0);
    }
    printWelcome(std::cout, title);
    connect(options);
    std::cout << std::endl;

    if (options.scriptPath.empty()) {
        return runStandardInput(title);
    }
    try {
        return runScriptFile(options.scriptPath, title, true, std::cout);
    } catch (const ScriptFileError& e) {
        // A script that does not open, or that a read error cut short (an
        // incomplete run must not pass for a success), fails the program.
        std::cout << e.what() << std::endl;
        return -1;
    }
}

void Kitsh::Impl::connect(const ProgramOptions& options)
{
    if (options.noConnection) {
        std::cout << "No DevKit connected\n";
        return;
    }
    try {
        if (options.useTcp()) {
            connectionHandler->tcpConnect(std::cout, options.tcpAddress, options.tcpPort, false);
        } else {
            connectionHandler->connect(std::cout, options.comPort, false);
        }
    } catch (const varnel::dk::AbstractDkConnectionError&) {
        // Only the outcome is shown; the program goes on without a kit.
        std::cout << "No DevKit connected\n";
    }
}

Kitsh::Kitsh() : impl(std::make_unique<Impl>())
{
}

Kitsh::~Kitsh() = default;

namespace {

// The end of a run, however it ended: what jobs left running by `shell`
// lines wrote so far is printed, and their pipes are let go, so that the
// program's end waits for none of them.
void endRun()
{
    JobOutputRelay::ofShellLines().stop();
    AbstractCliCommand::setDkConnectionHandler(nullptr);
}

}  // namespace

int Kitsh::run(int argc, char** argv)
{
    try {
        const int result = impl->run(argc, argv);
        endRun();
        return result;
    } catch (const std::exception&) {
        endRun();
        throw;
    }
}
