/*
 * The "file" group and its single list command. The command asks the kit's filesystem controller
 * for its files and prints them either as a two-column table or as JSON. Without -a it passes a
 * case-insensitive ".cfg" name filter and false; with -a it passes no filter and true. printTable
 * and printJson only format the vector they are given.
 */
#include "cli/commands/kit/FileCmdsGroup.h"

#include <CLI/CLI.hpp>
#include <vector>

#include "cli/shell/JsonPrinter.h"
#include "cli/shell/TableFormatter.h"
#include "client/devkit/DevKit.h"
#include "client/devkit/FilesystemController.h"
#include "client/link/StrUtils.h"

namespace {

void printTable(std::ostream& out, const std::vector<DevKitFile>& files)
{
    using tableformatter::HorizontalAlignment;
    using tableformatter::VerticalAlignment;
    tableformatter::TableFormatter table({
        {60, ' ', HorizontalAlignment::Left, VerticalAlignment::Top},
        {15, ' ', HorizontalAlignment::Left, VerticalAlignment::Top},
    });
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i != 0) {
            table.addHorizontalLine('-');
        }
        // Names are shown with a leading slash and with control characters escaped, while the JSON
        // keeps the bare name as received.
        table.addRow({"/" + varnel::str::escapeControls(files[i].name), files[i].type});
    }
    // Called even for an empty list, so the header is still handed to the formatter.
    table.appendHeader(out, {"Name", "Type"});
}

void printJson(std::ostream& out, const std::vector<DevKitFile>& files, bool pretty)
{
    jpr::json_printer printer(out, pretty, AbstractCliCommand::JSON_INDENT);
    // Opens "files" inside the top-level object. The two finalize calls after the loop close the
    // array first, then the object.
    printer.print("files", jpr::json_printer::container_type::array);
    for (const DevKitFile& file : files) {
        printer.print(jpr::json_printer::container_type::object);
        printer.print("name", file.name);
        printer.print("type", file.type);
        printer.finalize();
    }
    printer.finalize();
    printer.finalize();
}

}  // namespace

FileListCmd::FileListCmd(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "list", "List the files on the DevKit", out, true)
{
    subcommand->alias("ls");
    subcommand->add_flag("-a,--all", all, "");
    addJsonOutputFlag(jsonOutput.json);
    addJsonOutputFlagPretty(jsonOutput.jsonPretty);
}

void FileListCmd::executeImpl(std::ostream& out)
{
    const FilesystemController* files = getDevKit()->getFilesystemController();
    // Configuration files are the kit's own business: any name holding ".cfg",
    // in any letter case, is hidden unless every file is asked for.
    const std::vector<DevKitFile> listed =
        all ? files->listFiles(nullptr, true)
            : files->listFiles(FileNameFilter::containing(".cfg", varnel::str::Case::INSENSITIVE), false);
    // The same filtered list feeds either output; the JSON flags only choose the format.
    if (jsonOutput.requested()) {
        printJson(out, listed, jsonOutput.jsonPretty);
    } else {
        printTable(out, listed);
    }
}

void FileListCmd::resetOptionsAndFlags()
{
    // Cleared so that the next line lists with the ".cfg" filter again unless -a is given.
    all = false;
    jsonOutput.reset();
}

FileCmdsGroup::FileCmdsGroup(CLI::App& parent, std::ostream& out)
    : BaseCmdsGroup(parent, "file", "Operate on the filesystem of the DevKit", out, true),
      listCmd(std::make_unique<FileListCmd>(*subcommand, out))
{
}

// Defaulted here, where FileListCmd is complete, as the unique_ptr member requires.
FileCmdsGroup::~FileCmdsGroup() = default;
