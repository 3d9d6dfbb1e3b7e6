/*
 * Implements the two piezo commands over the kit's table of per-output ranges. setRange reads the
 * whole table, edits one slot and channel entry, and writes the table back. getRange reads the
 * table and prints every entry as JSON or as a table.
 */
#include "cli/commands/features/PiezoCmds.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "client/devkit/DevKit.h"

PiezoSetRangeCmd::PiezoSetRangeCmd(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "setRange",
                         "Set waveform extremums (MAKE SURE TO BE IN AUDIO MODE OR ELSE DATA WILL BE LOST) ", out,
                         true)
{
    subcommand->alias("s");
    // The names have no dash, so the four values are positional and required: slot, channel, min,
    // max.
    subcommand->add_option("slotID,", slotId, "The IC slot ID")->required();
    subcommand->add_option("channelID,", channelId, "The IC channel ID")->required();
    // Only minMv and maxMv of params are used: they are copied into the entry read from the kit.
    subcommand->add_option("min", params.minMv, "Set the minimum of the waveforms (mv)")->required();
    subcommand->add_option("max", params.maxMv, "Set the maximum of the waveforms (mv)")->required();
}

void PiezoSetRangeCmd::executeImpl(std::ostream&)
{
    std::shared_ptr<ConnectableDevKit> kit = getDevKit();
    PiezoController* controller = kit->getPiezoController();
    // The table is read first because it goes back in one write. Every other entry keeps what the
    // kit reported.
    DkPiezoConfig table = controller->piezoGetRange();
    // The entry keeps the kit's own opaque byte.
    PiezoParams entry = table.getPiezoConfig(slotId, channelId);
    entry.minMv = params.minMv;
    entry.maxMv = params.maxMv;
    // Stores the changed entry under the same slot and channel before the whole table is sent.
    table.setPiezoConfig(slotId, channelId, entry);
    controller->piezoSetRange(table);
}

PiezoGetRangeCmd::PiezoGetRangeCmd(CLI::App& parent, std::ostream& out)
    : JsonOrTextCmd(parent, "getRange", "get waveform extremums", out, true)
{
    subcommand->alias("g");
    addJsonFlags();
}

void PiezoGetRangeCmd::resetOptionsAndFlags()
{
    // Clears the JSON flags, so a later getRange line given without them prints the text table.
    jsonOutput.reset();
}

void PiezoGetRangeCmd::executeImpl(std::ostream& out)
{
    std::shared_ptr<ConnectableDevKit> kit = getDevKit();
    const DkPiezoConfig table = kit->getPiezoController()->piezoGetRange();
    const DkPiezoConfig::Table& entries = table.getAllPiezoConfigs();
    printResult(
        out,
        [&](jpr::json_printer& printer) {
            // Members are named by position in the table, not by output.
            size_t position = 0;
            // With three entries, the members are named "0", "1" and "2", in the table's iteration
            // order.
            for (const auto& [key, params] : entries) {
                printer.print(std::to_string(position++), jpr::json_printer::container_type::object);
                printer.print("slotId", DkPiezoConfig::getSlotID(key));
                printer.print("channelId", DkPiezoConfig::getChannelID(key));
                printer.print("min", params.minMv);
                printer.print("max", params.maxMv);
                // Closes the object opened for this entry.
                printer.finalize();
            }
        },
        [&] {
            // Four centred columns, each 15 wide.
            tableformatter::TableFormatter formatter(centredColumns({15, 15, 15, 15}));
            for (const auto& [key, params] : entries) {
                formatter.addRow({std::to_string(DkPiezoConfig::getSlotID(key)),
                                  std::to_string(DkPiezoConfig::getChannelID(key)), std::to_string(params.minMv),
                                  std::to_string(params.maxMv)});
            }
            formatter.append(out, "Extremums Piezos", {"Slot id", "Channel Id", "MIN (mV)", "MAX (mV)"});
        });
}
