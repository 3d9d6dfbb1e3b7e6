// Register map of the KYR3160. Names are shown to users as they stand, so
// they keep the IC's own spelling (`Mode` in RAM is mixed case). In SPI the
// fields SHORT, RS and TE are three names for the same bits 6 to 5.

#include "client/ic/RegisterMapTable.h"

namespace Kyr::detail {

const RegisterMap& kyr3160Registers()
{
    static const RegisterMap registers = buildRegisterMap({
        {0x00, "REFERENCE", RW, {{"REFERENCE", 11, 0}}},
        {0x01, "ION_BL", RW, {{"FSWMAX", 11, 10}, {"SB", 9, 8}, {"IONSCALE", 7, 0}}},
        {0x02, "DEADTIME", RW, {{"DHS", 11, 5}, {"DLS", 4, 0}}},
        {0x03, "KP", RW, {{"SQ", 11, 11}, {"KP", 10, 0}}},
        {0x04, "KPA_KI", RW, {{"KIBASE", 11, 8}, {"KPA", 7, 0}}},
        {0x05, "CONFIG", RW, {
            {"ONCOMP", 11, 11}, {"SIGN", 10, 10}, {"SENSE", 9, 9}, {"AUTO", 8, 8}, {"SYNC", 7, 7}, {"LOCK", 6, 6},
            {"RST", 5, 5}, {"OE", 4, 4}, {"DS", 3, 3}, {"PLAY", 2, 0}
        }},
        {0x06, "PARCAP", RW, {{"SHS", 11, 10}, {"SLS", 9, 8}, {"PARCAP", 7, 0}}},
        {0x07, "SUP_RISE", RW, {{"TOUT", 11, 11}, {"VIN", 10, 6}, {"TI_RISE", 5, 0}}},
        {0x08, "RAM", RW, {{"RAMSEL", 2, 2}, {"Mode", 1, 0}}},
        {0x09, "SPI", RW, {{"BC", 11, 7}, {"SHORT", 6, 5}, {"RS", 6, 5}, {"TE", 6, 5}, {"GPO", 2, 0}}},
        {0x0A, "SENSING", RW, {{"REP", 11, 9}, {"STHRESH", 8, 0}}},
        {0x0B, "THRESH", RW, {{"VTHRESH", 11, 5}, {"THRESH_ERROR", 4, 0}}},
        {0x0C, "IC_STATUS", RO, {
            {"STATE", 11, 10}, {"OVV", 9, 9}, {"OVT", 8, 8}, {"MAX_POWER", 7, 7}, {"IDAC", 6, 6}, {"UVLO5", 5, 5},
            {"UVLO12", 4, 4}, {"OVLO12", 3, 3}, {"SC", 2, 2}, {"FULL", 1, 1}, {"EMPTY", 0, 0}
        }},
        {0x0D, "FIFO_STATUS", RO, {{"ERROR", 11, 11}, {"EMPTY", 10, 10}, {"FIFO", 9, 0}}},
        {0x0E, "TRIM", RW, {{"TRIMRW", 11, 10}, {"TRIM_OSC", 9, 3}, {"TRIM_REG", 2, 0}}},
        {0x0F, "CHIP_ID", RO, {{"CHIPID", 5, 0}}},
    });
    return registers;
}

}  // namespace Kyr::detail
