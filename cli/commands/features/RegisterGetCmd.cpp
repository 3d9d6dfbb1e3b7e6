/*
 * Implements register read. executeImpl opens the optional CSV file and copies the kit's register
 * controller. It then runs one read cycle (readReg, printReg, appendToFile), or hands that same
 * cycle to readContinuously. readContinuously repeats the cycle on a worker thread while the
 * command thread waits for a line on enterInput. The two threads share a stop flag, the output
 * stream and an exception slot that carries a read failure back to be rethrown after the join.
 * printReg picks JSON or a four-column table from the parsed flags, and appendToFile writes one
 * CSV line per value.
 */
#include "cli/commands/features/RegisterGetCmd.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "cli/shell/JsonPrinter.h"
#include "cli/shell/OutputFile.h"
#include "cli/shell/TableFormatter.h"
#include "cli/shell/Terminal.h"
#include "cli/shell/WholeLineOutput.h"
#include "client/controllers/RegisterController.h"
#include "client/devkit/DevKit.h"
#include "client/link/WorkerThread.h"

namespace {

using tableformatter::CellFormatter;
using tableformatter::HorizontalAlignment;
using tableformatter::VerticalAlignment;

// Home, clear the screen and its scrollback: what the clear program writes
// on common terminals.
constexpr const char* CLEAR_TERMINAL = "\x1b[H\x1b[2J\x1b[3J";

// "2024-03-05 14:07:09.042": local time with milliseconds.
std::string csvTimeStamp(std::chrono::system_clock::time_point now)
{
    // to_time_t keeps whole seconds, so the milliseconds come separately from the epoch count:
    // 1709647629042 ms % 1000 = 42, printed as "042" by {:03d}.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    // localtime_r fills this caller's own `local` instead of a shared static buffer, which matters
    // because the continuous read calls this from a worker thread.
    localtime_r(&seconds, &local);
    char text[32];
    // 32 bytes hold the 19 characters of "YYYY-MM-DD HH:MM:SS" plus the terminator.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return fmt::format("{}.{:03d}", text, millis);
}

// One decoded field per line, each ending in a newline; a register without fields gives an empty
// string and so an empty Details cell.
std::string fieldLines(Kyr::Register reg)
{
    std::string lines;
    for (const Kyr::Register::Field& field : reg.getFields()) {
        lines += field.toString() + "\n";
    }
    return lines;
}

}  // namespace

// Delegates with std::cin as the stream whose line ends a continuous read.
RegisterGetCmd::RegisterGetCmd(CLI::App& parent, std::ostream& out) : RegisterGetCmd(parent, out, std::cin) {}

RegisterGetCmd::RegisterGetCmd(CLI::App& parent, std::ostream& out, std::istream& enterInput)
    : AbstractCliCommand(parent, "read", "Read register(s) from IC", out, true), enterInput(enterInput)
{
    subcommand->alias("r");
    addJsonOutputFlag(jsonOutput.json);
    addJsonOutputFlagPretty(jsonOutput.jsonPretty);
    subcommand->add_option("slotID,", slotId, "The IC slot ID")->required();
    // Left empty, readReg reads every register of the slot instead of a list.
    subcommand->add_option("-r, --registers", registers, "List of register address (if not set, read all registers)");
    addOutputFileOption(*subcommand, file);
    subcommand->add_flag("-c, --continuous", continuous, "Read registers continuously");
    subcommand->add_flag("--persistent", persistent,
                         "Use this flag to read the persisted registers values. The persisted registers values are "
                         "restored after a reboot of the DK.");
}

// Puts every parsed member back to the defaults its header initialisers give.
void RegisterGetCmd::resetOptionsAndFlags()
{
    registers.clear();
    slotId = 0;
    jsonOutput.reset();
    persistent = false;
    continuous = false;
    file.clear();
}

void RegisterGetCmd::executeImpl(std::ostream& out)
{
    // Opened before anything is sent: a file that cannot take the lines
    // fails the command at once instead of losing them silently.
    std::optional<OutputFile> csv;
    if (!file.empty()) {
        csv.emplace(file);
    }
    // A plain pointer lets the single and continuous paths both express "no file" as nullptr.
    OutputFile* csvOut = csv ? &*csv : nullptr;

    // Held for the whole run: the controller works on the kit's stack.
    std::shared_ptr<ConnectableDevKit> kit = getDevKit();
    // A copy of the controller, used on this thread and, in continuous mode, on the worker thread.
    RegisterController controller = *kit->getRegisterController();

    // The continuous path returns here, so the single read below never runs with -c.
    if (continuous) {
        readContinuously(out, controller, csvOut);
        return;
    }
    Registers registerValues;
    PersistedValues persistedValues;
    // Without --persistent, persistedValues stays empty, so the printers show no persisted values.
    readReg(controller, registerValues, persistedValues);
    printReg(out, registerValues, persistedValues);
    if (csvOut != nullptr) {
        appendToFile(*csvOut, registerValues, persistedValues);
    }
}

void RegisterGetCmd::readReg(RegisterController& controller, Registers& registerValues,
                             PersistedValues& persistedValues) const
{
    // The persisted values are read before the live registers within each cycle.
    if (persistent) {
        persistedValues = controller.readDefaultRegisters(slotId);
    }
    // Example: "-r 1 3" reads only addresses 1 and 3; no -r reads all registers through
    // readAllRegisters.
    registerValues = registers.empty() ? controller.readAllRegisters(slotId)
                                       : controller.readRegisters(slotId, registers);
}

void RegisterGetCmd::readContinuously(std::ostream& out, RegisterController& controller, OutputFile* file)
{
    // The screen is cleared only on a terminal; a redirected stream gets every cycle in sequence
    // without escape codes.
    const bool clearTerminal = isTerminalStream(out);
    // Atomic because the command thread writes it while the worker reads it.
    std::atomic<bool> stop{false};
    // Written only by the worker and read only after join, so the join orders the two accesses.
    std::exception_ptr failure;

    // Captures by reference. This holds because every captured local outlives the thread, which is
    // joined before the function returns.
    std::thread poller = startWorkerThread([&] {
        // Declared outside the loop and reused; readReg assigns the whole register map on every
        // cycle.
        Registers registerValues;
        PersistedValues persistedValues;
        try {
            // No pause: the kit's answers set the pace.
            while (!stop.load()) {
                readReg(controller, registerValues, persistedValues);
                if (clearTerminal) {
                    out << CLEAR_TERMINAL;
                }
                printReg(out, registerValues, persistedValues);
                out << "\nPress enter to stop reading...";
                pushOutPartialLine(out);
                if (file != nullptr) {
                    appendToFile(*file, registerValues, persistedValues);
                }
            }
        } catch (...) {
            // Reported by the command thread once the user pressed Enter.
            failure = std::current_exception();
            out << "\nReading stopped after an error. Press enter to continue...";
            pushOutPartialLine(out);
        }
    });

    std::string line;
    // Blocks the command thread; getline also returns on end of input or a stream error, so those
    // stop the reading too.
    std::getline(enterInput, line);  // the end of the input stops it as well
    // The flag must be set before the join, or join would wait on a loop that never ends.
    stop.store(true);
    poller.join();
    if (failure) {
        // Rethrown on the command thread, so a failed continuous read fails the command like a
        // single read would.
        std::rethrow_exception(failure);
    }
}

void RegisterGetCmd::printReg(std::ostream& out, const Registers& registerValues,
                              const PersistedValues& persistedValues) const
{
    if (jsonOutput.requested()) {
        printResultJson(out, registerValues, persistedValues);
    } else {
        printResultTable(out, registerValues, persistedValues);
    }
}

void RegisterGetCmd::printResultJson(std::ostream& out, const Registers& registerValues,
                                     const PersistedValues& persistedValues) const
{
    using Container = jpr::json_printer::container_type;
    jpr::json_printer printer(out, jsonOutput.jsonPretty, JSON_INDENT);
    // Each register becomes an object keyed by its address in decimal, e.g. address 0x1A becomes
    // "26".
    printer.print("registers", Container::object);
    for (const auto& [address, value] : registerValues) {
        Kyr::Register reg = value;
        printer.print(std::to_string(address), Container::object);
        printer.print("value", reg.getValue());
        // Persisted entries exist only with --persistent and only for the addresses the kit
        // returned.
        if (auto persisted = persistedValues.find(address); persisted != persistedValues.end()) {
            printer.print("persisted-value", persisted->second.value);
            printer.print("persisted-value-mask", persisted->second.mask);
        }
        // Registers without a definition show only their value and, when present, their persisted
        // values.
        if (const Kyr::RegisterDefinition* definition = reg.getDefinition()) {
            printer.print("name", definition->name);
            printer.print("fields", Container::object);
            for (const Kyr::Register::Field& field : reg.getFields()) {
                printer.print(field.getName(), Container::object);
                const uint16_t fieldValue = field.getValue();
                printer.print("value", fieldValue);
                // "text" appears only when the field's definition carries a formatter.
                if (const auto& formatter = field.getDefinition().formatter) {
                    printer.print("text", formatter(fieldValue));
                }
                // Each finalize closes the most recently opened object: here the field, below the
                // fields object, then the register.
                printer.finalize();
            }
            printer.finalize();
        }
        printer.finalize();
    }
    // The printer closes the rest.
}

void RegisterGetCmd::printResultTable(std::ostream& out, const Registers& registerValues,
                                      const PersistedValues& persistedValues) const
{
    // Four columns, 10, 30, 10 and 60 wide: address, name, value, field details.
    tableformatter::TableFormatter table({
        CellFormatter{10, ' ', HorizontalAlignment::Center, VerticalAlignment::Middle},
        CellFormatter{30, ' ', HorizontalAlignment::Center, VerticalAlignment::Middle},
        CellFormatter{10, ' ', HorizontalAlignment::Center, VerticalAlignment::Middle},
        CellFormatter{60, ' ', HorizontalAlignment::Left, VerticalAlignment::Middle},
    });
    // A dashed line separates registers but never precedes the first.
    bool first = true;
    for (const auto& [address, reg] : registerValues) {
        if (!first) {
            table.addHorizontalLine('-');
        }
        first = false;
        const Kyr::RegisterDefinition* definition = reg.getDefinition();
        std::string value = fmt::format("0x{:04X}", reg.getValue());
        // Example: value 0x0012 with persisted 0x0010 and mask 0x00F0 shows "0x0012 (persisted:
        // 0x0010, mask: 0x00F0)".
        if (auto persisted = persistedValues.find(address); persistent && persisted != persistedValues.end()) {
            value += fmt::format(" (persisted: 0x{:04X}, mask: 0x{:04X})", persisted->second.value,
                                 persisted->second.mask);
        }
        // The address has two uppercase hex digits, e.g. 10 gives "0x0A"; the name stays empty
        // without a definition.
        table.addRow({fmt::format("0x{:02X}", address), definition ? definition->name : std::string(), value,
                      fieldLines(reg)});
    }
    table.append(out, "Registers", {"Address", "Name", "Value", "Details"});
}

void RegisterGetCmd::appendToFile(OutputFile& file, const Registers& registerValues,
                                  const PersistedValues& persistedValues) const
{
    // The rows of one read go in together or not at all.
    const std::string stamp = csvTimeStamp(std::chrono::system_clock::now());
    std::string rows;
    // Lowercase hex: address 10 and value 300 give "<stamp>,0x0a,0x012c".
    auto writeLine = [&](uint8_t address, uint16_t value) {
        rows += fmt::format("{},0x{:02x},0x{:04x}\n", stamp, address, value);
    };
    // With --persistent, the file gets the persisted values instead of the live ones.
    if (persistent) {
        for (const auto& [address, persisted] : persistedValues) {
            writeLine(address, persisted.value);
        }
    } else {
        for (const auto& [address, reg] : registerValues) {
            writeLine(address, reg.getValue());
        }
    }
    // A single append carries the whole cycle's rows.
    file.append(rows);
}
