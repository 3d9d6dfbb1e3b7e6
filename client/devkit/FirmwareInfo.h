#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "client/link/EnumNames.h"
#include "client/link/Version.h"

// The boards a firmware is built for. BoardSupportType_Length stands for an
// unknown board wherever a board is looked up.
enum BoardSupportType : int {
    BOARD_PCB_512 = 5,
    BOARD_PCB_514_DEVKIT = 6,
    BOARD_PCB_523_MANUFACTURING_TEST = 9,
    BOARD_PCB_529_HTOL_LB007 = 16,
    BOARD_PCB_517_HTOL_LB006 = 17,
    BOARD_PCB_548_B1_DEVKIT = 20,
    BOARD_PCB_574_B1_KYR0482_DEVKIT = 21,
    BOARD_PCB_548_B2_DEVKIT = 22,
    BOARD_PCB_536_MANUFACTURING_TEST = 23,
    BOARD_PCB_561_B1_KYR3160_DEVKIT = 24,
    BOARD_PCB_553_HTOL = 25,
    BOARD_PCB_566_B1_DEVKIT = 32,
    BOARD_PCB_H7_HTOL = 33,
    BOARD_PCB_574_DEVKIT_SLIDER = 34,
    BOARD_PCB_581_DEVKIT = 35,
    BOARD_NUCLEO_STM32U5_KYR3170_PROTO = 36,
    BOARD_PCB_581_DEVKIT_SLIDER = 37,
    BOARD_PCB_593_DEVKIT_SLIDER = 38,
    BoardSupportType_Length = 39,
};

template <>
struct varnel::enums::EnumTable<BoardSupportType> {
    using E = EnumEntry<BoardSupportType>;
    static constexpr std::array entries{
        E{BOARD_PCB_512, "BOARD_PCB_512"},
        E{BOARD_PCB_514_DEVKIT, "BOARD_PCB_514_DEVKIT"},
        E{BOARD_PCB_523_MANUFACTURING_TEST, "BOARD_PCB_523_MANUFACTURING_TEST"},
        E{BOARD_PCB_529_HTOL_LB007, "BOARD_PCB_529_HTOL_LB007"},
        E{BOARD_PCB_517_HTOL_LB006, "BOARD_PCB_517_HTOL_LB006"},
        E{BOARD_PCB_548_B1_DEVKIT, "BOARD_PCB_548_B1_DEVKIT"},
        E{BOARD_PCB_574_B1_KYR0482_DEVKIT, "BOARD_PCB_574_B1_KYR0482_DEVKIT"},
        E{BOARD_PCB_548_B2_DEVKIT, "BOARD_PCB_548_B2_DEVKIT"},
        E{BOARD_PCB_536_MANUFACTURING_TEST, "BOARD_PCB_536_MANUFACTURING_TEST"},
        E{BOARD_PCB_561_B1_KYR3160_DEVKIT, "BOARD_PCB_561_B1_KYR3160_DEVKIT"},
        E{BOARD_PCB_553_HTOL, "BOARD_PCB_553_HTOL"},
        E{BOARD_PCB_566_B1_DEVKIT, "BOARD_PCB_566_B1_DEVKIT"},
        E{BOARD_PCB_H7_HTOL, "BOARD_PCB_H7_HTOL"},
        E{BOARD_PCB_574_DEVKIT_SLIDER, "BOARD_PCB_574_DEVKIT_SLIDER"},
        E{BOARD_PCB_581_DEVKIT, "BOARD_PCB_581_DEVKIT"},
        E{BOARD_NUCLEO_STM32U5_KYR3170_PROTO, "BOARD_NUCLEO_STM32U5_KYR3170_PROTO"},
        E{BOARD_PCB_581_DEVKIT_SLIDER, "BOARD_PCB_581_DEVKIT_SLIDER"},
        E{BOARD_PCB_593_DEVKIT_SLIDER, "BOARD_PCB_593_DEVKIT_SLIDER"},
        E{BoardSupportType_Length, "BoardSupportType_Length"},
    };
};

// The kit's firmware information, as the kit reports it.
struct FirmwareInfo {
    // Board number to name and back; built before main, read-only afterwards.
    static const std::map<BoardSupportType, std::string_view> boardEnumMapping;
    static const std::map<std::string_view, BoardSupportType> boardEnumMappingString;

    FirmwareInfo(varnel::version::Version stackVersion, varnel::version::Version coreVersion,
                 varnel::version::Version version, std::string_view buildMachineHostname, std::string_view buildTime,
                 uint16_t boardNumber);

    // The display text of a board number: its name, or
    // "UNKNOWN BOARD (<raw name or ?>)" for an unknown board.
    static std::string getBoardType(BoardSupportType type, std::string_view rawBoardName);
    // The number of a board name; BoardSupportType_Length for a name not in the table.
    static BoardSupportType boardNumberOf(std::string_view boardName);

    varnel::version::Version stackVersion;
    varnel::version::Version coreVersion;
    // The installed firmware version.
    varnel::version::Version version;
    std::string buildMachineHostname;
    std::string buildTime;
    // The board's name, or "UNKNOWN BOARD (<number>)".
    std::string boardType;
};

// What a firmware image file name, "<board>$<version>.hex", says.
struct FirmwareFileInfo {
    bool valid = false;
    // The unknown version when the name does not match.
    varnel::version::Version version;
    // BoardSupportType_Length for a board name that is not in the table.
    BoardSupportType boardType = BoardSupportType_Length;
    std::string boardName;
};
