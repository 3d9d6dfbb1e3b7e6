// Register map of the KYR7350. Names are shown to users as they stand, so
// they keep the IC's own spelling (REG_0X12 with an upper-case X, IS_STCHG).
// I2C_ADDR in SUP_RISE is the only write-only field of all the maps.

#include "client/ic/RegisterMapTable.h"

namespace Kyr::detail {

// Returns the KYR7350 table. IcDefinition.cpp makes the first call before main, and each later
// call hands back the same object.
const RegisterMap& kyr7350Registers()
{
    // DATA in REFERENCE covers all 16 bits, so its mask takes the width-16 branch of
    // FieldDefinition::mask and is 0xFFFF. The WO given as a fourth field element marks I2C_ADDR
    // alone. Access is kept for display, so Register still writes that field. A name may sit at
    // different bits per register: STATE is 11..10 in VFEEDBACK but 9..8 in IC_STATUS. Entries
    // with only a name, such as THRESH or the REG_0X ones, have no fields.
    static const RegisterMap registers = buildRegisterMap({
        {0x00, "REFERENCE", RW, {{"DATA", 15, 0}}},
        {0x01, "ION_BL", RW, {{"FSWMAX", 11, 10}, {"SB", 9, 8}, {"I_ON_SCALE", 7, 0}}},
        {0x02, "DEADTIME", RW, {{"DHS", 11, 5}, {"DLS", 4, 0}}},
        {0x03, "KP", RW, {{"XTRIGF", 12, 12}, {"XTRIGR", 11, 11}, {"KP", 10, 0}}},
        {0x04, "KPA_KI", RW, {{"KIBASE", 11, 8}, {"KPA", 7, 0}}},
        {0x05, "CONFIG", RW, {
            {"ONCOMP", 15, 15}, {"AUTO", 14, 14}, {"SENSE", 13, 13}, {"GAINS", 12, 12}, {"GAIND", 11, 11},
            {"PLAY_MODE", 10, 9}, {"RET", 8, 8}, {"SYNC", 7, 7}, {"RST", 6, 6}, {"POL_SENSE", 5, 5}, {"OE", 4, 4},
            {"DS", 3, 3}, {"PLAY_SRATE", 2, 0}
        }},
        {0x06, "PARCAP", RW, {{"CCM", 10, 10}, {"UPI", 9, 9}, {"PARCAP", 7, 0}}},
        {0x07, "SUP_RISE", RW, {{"I2C_ADDR", 15, 12, WO}, {"LP", 11, 11}, {"VDD", 10, 6}, {"TI_RISE", 5, 0}}},
        {0x08, "INT_ENABLE", RW, {
            {"IE_FHE", 6, 6}, {"IE_STRCHG", 5, 5}, {"IE_MXERR", 4, 4}, {"IE_SENSF", 3, 3}, {"IE_PLAY", 2, 2},
            {"IE_MAXP", 1, 1}, {"IE_ERR", 0, 0}
        }},
        {0x09, "SENSING", RW, {{"SIGN", 15, 15}, {"REP", 14, 12}, {"STHRESH", 11, 0}}},
        {0x0A, "TRIM", RW, {{"TRIMRW", 15, 14}, {"TRIM_OSC", 9, 3}, {"TRIM_REG", 2, 0}}},
        {0x0B, "COMM", RW, {
            {"RDAI", 12, 12}, {"STR", 11, 11}, {"OD", 10, 10}, {"GPIOSEL", 9, 7}, {"GPIODIR", 6, 6}, {"TOUT", 5, 5},
            {"RDADDR", 4, 0}
        }},
        {0x0C, "THRESH"},
        {0x0D, "TM_KI"},
        {0x0E, "DEBUG"},
        {0x0F, "VFEEDBACK", RO, {{"STATE", 11, 10}, {"VFEEDBACK", 9, 0}}},
        {0x10, "IC_STATUS", RO, {
            {"STATE", 9, 8}, {"OVV", 7, 7}, {"OVT", 6, 6}, {"MAX_POWER", 5, 5}, {"IDAC", 4, 4}, {"UVLO", 3, 3},
            {"SC", 2, 2}, {"FULL", 1, 1}, {"PLAY", 0, 0}
        }},
        {0x11, "FIFO_STATE", RO, {{"ERROR", 12, 12}, {"FULL", 11, 11}, {"EMPTY", 10, 10}, {"FIFO_SPACE", 9, 0}}},
        {0x12, "REG_0X12"},
        {0x13, "REG_0X13"},
        {0x14, "REG_0X14"},
        {0x15, "REG_0X15"},
        {0x16, "REG_0X16"},
        {0x17, "REG_0X17"},
        {0x18, "SENSE_VALUE", RO, {
            {"POL_SENSE", 15, 15}, {"SENSE", 14, 14}, {"GAIN", 13, 13}, {"SENS_FLAG", 12, 12}, {"SENSE_VALUE", 11, 0}
        }},
        {0x19, "REG_0X19"},
        {0x1A, "REG_0X1A"},
        {0x1B, "RAM_DATA"},
        {0x1C, "OFFSET_GAIN1"},
        {0x1D, "OFFSET_GAIN0"},
        {0x1E, "CHIP_ID", RO, {{"CHIP_REV", 15, 12}, {"CHIP_ID", 11, 0}}},
        {0x1F, "INT_STATUS", RO, {
            {"IS_FHE", 6, 6}, {"IS_STCHG", 5, 5}, {"IS_MXERR", 4, 4}, {"IS_SENSF", 3, 3}, {"IS_PLAY", 2, 2},
            {"IS_MAXP", 1, 1}, {"IS_ERR", 0, 0}
        }},
    });
    // The static outlives every caller, so the reference and pointers into it stay usable.
    return registers;
}

}  // namespace Kyr::detail
