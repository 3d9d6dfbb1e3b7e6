/*
 * Holds output helpers shared by feature commands: the JSON-or-text switch and centred table
 * columns.
 */
#include "cli/commands/features/FeatureOutput.h"

void JsonOrTextCmd::addJsonFlags()
{
    addJsonOutputFlag(jsonOutput.json);
    addJsonOutputFlagPretty(jsonOutput.jsonPretty);
}

void JsonOrTextCmd::printResult(std::ostream& out, const std::function<void(jpr::json_printer&)>& json,
                                const std::function<void()>& text) const
{
    // The text path returns before any printer exists, so no JSON brace is written around text.
    if (!jsonOutput.requested()) {
        text();
        return;
    }
    // The printer lives until return, so the root object it opens is closed after `json` writes
    // its members.
    jpr::json_printer printer(out, jsonOutput.jsonPretty, JSON_INDENT);
    json(printer);
}

std::vector<tableformatter::CellFormatter> centredColumns(std::initializer_list<std::size_t> widths)
{
    using tableformatter::HorizontalAlignment;
    using tableformatter::VerticalAlignment;
    std::vector<tableformatter::CellFormatter> columns;
    for (std::size_t width : widths) {
        columns.push_back({width, ' ', HorizontalAlignment::Center, VerticalAlignment::Middle});
    }
    return columns;
}
