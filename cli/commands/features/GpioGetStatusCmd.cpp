#include "cli/commands/features/GpioGetStatusCmd.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <sstream>

#include "cli/shell/JsonPrinter.h"
#include "cli/shell/OutputFile.h"
#include "client/devkit/DevKit.h"

GpioGetStatusCmd::GpioGetStatusCmd(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "status", "Get the GPIO connection status", out, true)
{
    subcommand->alias("s");
    addJsonOutputFlag(jsonOutput.json);
    addJsonOutputFlagPretty(jsonOutput.jsonPretty);
    addOutputFileOption(*subcommand, file);
}

void GpioGetStatusCmd::resetOptionsAndFlags()
{
    jsonOutput.reset();
    file.clear();
}

void GpioGetStatusCmd::executeImpl(std::ostream& out)
{
    // The file takes the JSON only. It is opened before the kit is asked, so
    // a file that cannot take the output fails the command instead of losing
    // the JSON silently.
    const bool toFile = jsonOutput.requested() && !file.empty();
    std::optional<OutputFile> json;
    if (toFile) {
        json.emplace(file);
    }

    std::shared_ptr<ConnectableDevKit> kit = getDevKit();
    GpioController::DkGpioStatus status = kit->getGpioController()->getGpioStatus();

    if (!jsonOutput.requested()) {
        printTable(out, status);
    } else if (toFile) {
        std::ostringstream document;
        printJson(document, status);
        json->append(document.str());
    } else {
        printJson(out, status);
    }
}

void GpioGetStatusCmd::printTable(std::ostream& out, GpioController::DkGpioStatus status) const
{
    // Composed first and written in one piece, like a table.
    std::ostringstream text;
    text << "GPIO status\n";
    text << "------------\n";
    for (const auto& [pin, level] : status) {
        // A set level flag reads LOW and a clear one HIGH; the JSON keeps the flag itself.
        text << "GPIO " << static_cast<int>(pin) << " : " << (level ? "LOW" : "HIGH") << '\n';
    }
    text << '\n';
    out << text.str();
}

void GpioGetStatusCmd::printJson(std::ostream& out, GpioController::DkGpioStatus& status) const
{
    using Container = jpr::json_printer::container_type;
    // Closes every container when it goes; no line end after the last brace.
    jpr::json_printer printer(out, jsonOutput.jsonPretty, JSON_INDENT);
    printer.print("gpio status", Container::object);
    for (const auto& [pin, level] : status) {
        printer.print(std::to_string(pin), level);
    }
}
