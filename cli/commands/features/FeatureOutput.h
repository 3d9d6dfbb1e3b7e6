#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "cli/shell/AbstractCliCommand.h"
#include "cli/shell/JsonPrinter.h"
#include "cli/shell/TableFormatter.h"

// A command that prints its result as JSON when "--json" or "--json-pretty"
// is given, and as text otherwise.
class JsonOrTextCmd : public AbstractCliCommand {
protected:
    using AbstractCliCommand::AbstractCliCommand;

    // Adds "--json" then "--json-pretty" at this place among the options.
    void addJsonFlags();
    // `json` writes the members of the root object, which the printer opens
    // and closes; `text` writes the text form.
    void printResult(std::ostream& out, const std::function<void(jpr::json_printer&)>& json,
                     const std::function<void()>& text) const;

    // Cleared by every command's resetOptionsAndFlags().
    JsonOutputFlags jsonOutput;
};

// Columns of these widths, their text centred both ways, blank-filled.
std::vector<tableformatter::CellFormatter> centredColumns(std::initializer_list<std::size_t> widths);
