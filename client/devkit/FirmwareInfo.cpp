/*
 * Builds two board lookup maps from the board enum table during static initialization, then uses
 * them to turn a kit-reported board number into display text and a board name back into its
 * number. Either lookup falls back to BoardSupportType_Length or to an "UNKNOWN BOARD" text.
 */
#include "client/devkit/FirmwareInfo.h"

#include <utility>

namespace {

using BoardTable = varnel::enums::EnumTable<BoardSupportType>;

std::map<BoardSupportType, std::string_view> boardNamesByNumber()
{
    std::map<BoardSupportType, std::string_view> names;
    // The stored views point at the table's string literals, which last for the whole program.
    for (const auto& entry : BoardTable::entries) {
        names.emplace(entry.value, entry.name);
    }
    return names;
}

std::map<std::string_view, BoardSupportType> boardNumbersByName()
{
    std::map<std::string_view, BoardSupportType> numbers;
    for (const auto& entry : BoardTable::entries) {
        numbers.emplace(entry.name, entry.value);
    }
    return numbers;
}

std::string unknownBoard(std::string_view inside)
{
    return "UNKNOWN BOARD (" + std::string(inside) + ")";
}

}  // namespace

const std::map<BoardSupportType, std::string_view> FirmwareInfo::boardEnumMapping = boardNamesByNumber();
const std::map<std::string_view, BoardSupportType> FirmwareInfo::boardEnumMappingString = boardNumbersByName();

FirmwareInfo::FirmwareInfo(varnel::version::Version stackVersion, varnel::version::Version coreVersion,
                           varnel::version::Version version, std::string_view buildMachineHostname,
                           std::string_view buildTime, uint16_t boardNumber)
    : stackVersion(std::move(stackVersion)),
      coreVersion(std::move(coreVersion)),
      version(std::move(version)),
      buildMachineHostname(buildMachineHostname),
      buildTime(buildTime),
      boardType(getBoardType(static_cast<BoardSupportType>(boardNumber), std::to_string(boardNumber)))
{
}

std::string FirmwareInfo::getBoardType(BoardSupportType type, std::string_view rawBoardName)
{
    // The table also lists BoardSupportType_Length under its own name, so without this check the
    // number 39 would show as "BoardSupportType_Length" instead of as an unknown board.
    if (type != BoardSupportType_Length) {
        auto found = boardEnumMapping.find(type);
        if (found != boardEnumMapping.end()) {
            return std::string(found->second);
        }
    }
    // An empty raw name gives "UNKNOWN BOARD (?)".
    return unknownBoard(rawBoardName.empty() ? std::string_view("?") : rawBoardName);
}

BoardSupportType FirmwareInfo::boardNumberOf(std::string_view boardName)
{
    const auto found = boardEnumMappingString.find(boardName);
    return found == boardEnumMappingString.end() ? BoardSupportType_Length : found->second;
}
