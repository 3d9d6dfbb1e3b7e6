#include "cli/commands/features/RamCmds.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "cli/commands/features/FeatureOutput.h"
#include "cli/shell/JsonPrinter.h"
#include "cli/shell/OutputFile.h"
#include "cli/shell/TableFormatter.h"
#include "client/controllers/RamReadController.h"
#include "client/controllers/RamWriterController.h"
#include "client/devkit/DevKit.h"
#include "client/devkit/DevKitController.h"
#include "client/devkit/DevKitInfo.h"

namespace {

// What a data text that cannot be written ends with, after the line that
// says why; scripts see its code 127.
CLI::Error dataTextError()
{
    return CLI::Error("", "ERROR: Cannot decode config file.", 127);
}

// The bytes from `address` to the end of the IC RAM, two per word. The RAM
// size is that of the IC of the kit's first connected slot (every slot of a
// kit carries the same family).
uint16_t lengthToEndOfRam(const DevKitInfo& info, uint16_t address)
{
    const DevKitInfo::SlotInfo* slot = info.getFirstConnectedSlot();
    if (slot == nullptr) {
        throw std::runtime_error(
            "ERROR: The DevKit reports no connected IC, so the RAM size is unknown: give the length with --length");
    }
    const size_t words = slot->getIcInfo().ramSize;
    if (words == 0) {
        throw std::runtime_error(
            "ERROR: The RAM size of the DevKit's IC is unknown: give the length with --length");
    }
    if (address >= words) {
        throw std::runtime_error(fmt::format(
            "ERROR: Address {} is past the end of the IC RAM ({} words, addresses 0 to {})", address, words,
            words - 1));
    }
    // One read asks for at most 65535 bytes; the RAM of every known IC is far smaller.
    return static_cast<uint16_t>(std::min<size_t>(2 * (words - address), 0xFFFE));
}

}  // namespace

RamWriteCommand::RamWriteCommand(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "write", "Write RAM Blob", out, true)
{
    subcommand->alias("b");
    subcommand->add_option("slotID,", slotId, "The IC slot ID")->required();
    subcommand->add_option("--address", address,
                           "Start address of the RAM blob. Read the Readme.md to see the format")
        ->required();
    subcommand->add_option("--data", data, "Hexadecimal data of the RAM blob. Read the Readme.md to see the format")
        ->required();
}

void RamWriteCommand::resetOptionsAndFlags()
{
    slotId = 0;
    address = 0;
    data.clear();
}

void RamWriteCommand::executeImpl(std::ostream& out)
{
    std::shared_ptr<ConnectableDevKit> kit = getDevKit();
    out << "Blob: " << data << "\n";

    std::string_view hex = data;
    if (hex.starts_with("0x")) {
        hex.remove_prefix(2);
    }
    std::vector<uint8_t> bytes;
    try {
        bytes = hexTextToBytes(hex);
    } catch (const std::invalid_argument&) {
        out << "ERROR: Data string is not hex\n";
        throw dataTextError();
    }
    if (const size_t remaining = hex.size() % 4; remaining != 0) {
        out << "ERROR: Data string is not a multiple of 16bits. " << remaining * 4 << " bits remaining\n";
        throw dataTextError();
    }

    try {
        kit->getRamWriterController()->ramWrite(std::vector<RamDataBlob>{{address, std::move(bytes)}}, slotId);
    } catch (const std::length_error& e) {
        // Refused before anything was sent.
        out << "ERROR: Data string is too long. " << e.what() << "\n";
        throw dataTextError();
    }
}

RamReadCommand::RamReadCommand(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "read", "Read RAM blob", out, true)
{
    subcommand->alias("r");
    subcommand->add_option("slotID,", slotId, "The IC slot ID")->required();
    addJsonOutputFlag(jsonOutput.json);
    addJsonOutputFlagPretty(jsonOutput.jsonPretty);
    subcommand->add_option("-a, --address", address, "Start address of the RAM blob");
    subcommand->add_option("-l, --length", length, "Length of the RAM blob");
    addOutputFileOption(*subcommand, file);
}

void RamReadCommand::resetOptionsAndFlags()
{
    slotId = 0;
    jsonOutput.reset();
    address = 0;
    length = 0;
    file.clear();
}

void RamReadCommand::executeImpl(std::ostream& out)
{
    // The file takes the JSON only; without a JSON flag it is not touched.
    // Opened before anything is sent, so JSON that could not be kept fails
    // the command instead of being lost.
    const bool jsonToFile = jsonOutput.requested() && !file.empty();
    std::optional<OutputFile> jsonFile;
    if (jsonToFile) {
        jsonFile.emplace(file);
    }

    std::shared_ptr<ConnectableDevKit> kit = getDevKit();
    std::shared_ptr<const DevKitInfo> info = kit->getDevKitController()->getDevKitInfo();
    if (length == 0) {
        length = lengthToEndOfRam(*info, address);
    }
    const Words words = kit->getRamReadController()->ramRead(address, length, slotId);
    if (words.empty()) {
        return;
    }
    printRam(out, jsonFile ? &*jsonFile : nullptr, words);
}

void RamReadCommand::printRam(std::ostream& out, OutputFile* jsonFile, const Words& words) const
{
    if (!jsonOutput.requested()) {
        printResultTable(out, words);
    } else if (jsonFile != nullptr) {
        std::ostringstream document;
        printResultJson(document, words);
        jsonFile->append(document.str());
    } else {
        printResultJson(out, words);
    }
}

void RamReadCommand::printResultTable(std::ostream& out, const Words& words) const
{
    tableformatter::TableFormatter table(centredColumns({10, 10}));
    for (const auto& [wordAddress, value] : words) {
        table.addRow({fmt::format("0x{:04X}", wordAddress), fmt::format("0x{:04X}", value)});
    }
    table.append(out, "RAM Data", {"Address", "Value"});
}

void RamReadCommand::printResultJson(std::ostream& out, const Words& words) const
{
    using Container = jpr::json_printer::container_type;
    jpr::json_printer printer(out, jsonOutput.jsonPretty, JSON_INDENT);
    printer.print("ram data", Container::object);
    for (const auto& [wordAddress, value] : words) {
        printer.print(std::to_string(wordAddress), Container::object);
        printer.print("address", fmt::format("0x{:04X}", wordAddress));
        // Two digits at least here, four in the table: scripts read this form.
        printer.print("value", fmt::format("0x{:02X}", value));
        printer.finalize();
    }
    // The printer closes the rest.
}
