// Register map of the KYR0482. Names are shown to users as they stand, so
// they keep the IC's own spelling ("SENSE ALL" has a blank; CHIPID has no
// underscore). There is no register at 0x27.

#include "client/ic/RegisterMapTable.h"

namespace Kyr::detail {

// Returns the KYR0482 table, which is a function-local static. Its construction is thread-safe by
// the language rules and happens once. After that the table stays at one address for the rest of
// the run, so RegisterDefinition pointers held by Register objects and by the lookups in
// IcDefinition.cpp stay valid.
const RegisterMap& kyr0482Registers()
{
    // Each entry is address, name, access and fields, and each field is written as name, high bit,
    // low bit. PRESS_RELEASE 13..10 is four bits wide, so a raw IC_STATUS of 0x3C00 reads 0xF in
    // it. Fields run from the high bits down. Bits no field covers, such as 15..12 of TC, change
    // only through the whole-word value. Entries with only address and name, like SENSERAW0..3,
    // have no fields: getFields gives an empty list and getField throws. Field names repeat across
    // registers (CH0..CH3, REP, THRESHOLD) without clashing, since field lookups are per register.
    static const RegisterMap registers = buildRegisterMap({
        {0x00, "REFERENCE", RW, {
            {"CH3", 15, 15}, {"CH2", 14, 14}, {"CH1", 13, 13}, {"CH0", 12, 12}, {"REFERENCE", 11, 0}
        }},
        {0x01, "IC_STATUS", RO, {
            {"SENSE ALL", 14, 14}, {"PRESS_RELEASE", 13, 10}, {"STATE", 9, 8}, {"OVV", 7, 7}, {"OVT", 6, 6},
            {"MAX_POWER", 5, 5}, {"IDAC", 4, 4}, {"UVLO", 3, 3}, {"SC", 2, 2}, {"FULL", 1, 1}, {"EMPTY", 0, 0}
        }},
        {0x02, "READ", RW, {{"BC", 7, 0}}},
        {0x03, "GPIO", RW, {{"GPIO3", 15, 12}, {"GPIO2", 11, 8}, {"GPIO1", 7, 4}, {"GPIO0", 3, 0}}},
        {0x04, "TC", RW, {{"POL", 11, 11}, {"PC", 10, 10}, {"TCP", 9, 5}, {"TCR", 4, 0}}},
        {0x05, "CONFIG", RW, {
            {"SC", 15, 15}, {"OD", 14, 14}, {"SHORT", 13, 12}, {"STR", 11, 11}, {"RAM", 10, 9}, {"TOUT", 8, 8},
            {"UPI", 7, 7}, {"RST", 6, 6}, {"LOCK", 5, 5}, {"OE", 4, 4}, {"DS", 3, 3}, {"PLAY", 2, 0}
        }},
        {0x06, "SENSECONFIG", RW, {
            {"EXT_TRIG", 15, 15}, {"ZPS_SENS", 14, 14}, {"ZPS", 13, 13}, {"SEQ", 12, 12}, {"SCOMP", 11, 10},
            {"SCOMPAUTO", 9, 8}, {"SAMP", 7, 6}, {"SAME", 5, 5}, {"CAL", 4, 4}, {"CH3", 3, 3}, {"CH2", 2, 2},
            {"CH1", 1, 1}, {"CH0", 0, 0}
        }},
        {0x07, "SENSE0", RW, {
            {"WVR", 11, 9}, {"WVP", 8, 6}, {"AUTOR", 5, 5}, {"AUTOP", 4, 4}, {"S2", 3, 3}, {"S1", 2, 2},
            {"T2", 1, 1}, {"T1", 0, 0}
        }},
        {0x08, "SENSE0P", RW, {{"REP", 15, 13}, {"AB", 12, 12}, {"THRESHOLD", 11, 0}}},
        {0x09, "SENSE0R", RW, {{"REP", 15, 13}, {"AB", 12, 12}, {"THRESHOLD", 11, 0}}},
        {0x0A, "SENSE0S", RW, {{"ABS2", 15, 15}, {"SLOPE2", 14, 8}, {"ABS1", 7, 7}, {"SLOPE1", 6, 0}}},
        {0x0B, "SENSE1", RW, {
            {"WVR", 11, 9}, {"WVP", 8, 6}, {"AUTOR", 5, 5}, {"AUTOP", 4, 4}, {"S2", 3, 3}, {"S1", 2, 2},
            {"T2", 1, 1}, {"T1", 0, 0}
        }},
        {0x0C, "SENSE1P", RW, {{"REP", 15, 13}, {"AB", 12, 12}, {"THRESHOLD", 11, 0}}},
        {0x0D, "SENSE1R", RW, {{"REP", 15, 13}, {"AB", 12, 12}, {"THRESHOLD", 11, 0}}},
        {0x0E, "SENSE1S", RW, {{"ABS2", 15, 15}, {"SLOPE2", 14, 8}, {"ABS1", 7, 7}, {"SLOPE1", 6, 0}}},
        {0x0F, "SENSE2", RW, {
            {"WVR", 11, 9}, {"WVP", 8, 6}, {"AUTOR", 5, 5}, {"AUTOP", 4, 4}, {"S2", 3, 3}, {"S1", 2, 2},
            {"T2", 1, 1}, {"T1", 0, 0}
        }},
        {0x10, "SENSE2P", RW, {{"REP", 15, 13}, {"AB", 12, 12}, {"THRESHOLD", 11, 0}}},
        {0x11, "SENSE2R", RW, {{"REP", 15, 13}, {"AB", 12, 12}, {"THRESHOLD", 11, 0}}},
        {0x12, "SENSE2S", RW, {{"ABS2", 15, 15}, {"SLOPE2", 14, 8}, {"ABS1", 7, 7}, {"SLOPE1", 6, 0}}},
        {0x13, "SENSE3", RW, {
            {"WVR", 11, 9}, {"WVP", 8, 6}, {"AUTOR", 5, 5}, {"AUTOP", 4, 4}, {"S2", 3, 3}, {"S1", 2, 2},
            {"T2", 1, 1}, {"T1", 0, 0}
        }},
        {0x14, "SENSE3P", RW, {{"REP", 15, 13}, {"AB", 12, 12}, {"THRESHOLD", 11, 0}}},
        {0x15, "SENSE3R", RW, {{"REP", 15, 13}, {"AB", 12, 12}, {"THRESHOLD", 11, 0}}},
        {0x16, "SENSE3S", RW, {{"ABS2", 15, 15}, {"SLOPE2", 14, 8}, {"ABS1", 7, 7}, {"SLOPE1", 6, 0}}},
        {0x17, "SENSESTATUS", RO, {
            {"S23", 15, 15}, {"S13", 14, 14}, {"T23", 13, 13}, {"T13", 12, 12}, {"S22", 11, 11}, {"S12", 10, 10},
            {"T22", 9, 9}, {"T12", 8, 8}, {"S21", 7, 7}, {"S11", 6, 6}, {"T21", 5, 5}, {"T11", 4, 4}, {"S20", 3, 3},
            {"S10", 2, 2}, {"T20", 1, 1}, {"T10", 0, 0}
        }},
        {0x18, "SENSEDATA0", RO, {{"SENSEDATA", 15, 0}}},
        {0x19, "SENSEDATA1", RO, {{"SENSEDATA", 15, 0}}},
        {0x1A, "SENSEDATA2", RO, {{"SENSEDATA", 15, 0}}},
        {0x1B, "SENSEDATA3", RO, {{"SENSEDATA", 15, 0}}},
        {0x1C, "SENSERAW0"},
        {0x1D, "SENSERAW1"},
        {0x1E, "SENSERAW2"},
        {0x1F, "SENSERAW3"},
        {0x20, "KPA", RW, {{"SB", 11, 10}, {"FSWMAX", 9, 8}, {"KPA", 7, 0}}},
        {0x21, "KP_KI", RW, {{"KIBASE", 14, 11}, {"KP", 10, 0}}},
        {0x22, "DEADTIME", RW, {{"AD_SENSE", 15, 15}, {"DHS", 11, 5}, {"DLS", 4, 0}}},
        {0x23, "PARCAP", RW, {{"PARCAP", 15, 8}, {"I_ON_SCALE", 7, 0}}},
        {0x24, "SUP_RISE", RW, {{"CP5", 12, 12}, {"LP", 11, 11}, {"VBUS", 10, 6}, {"TI_RISE", 5, 0}}},
        {0x25, "TRIM", RW, {{"TRIMRW", 15, 14}, {"TRIM_OSC", 9, 3}, {"TRIM_REG", 2, 0}}},
        {0x26, "CHIPID", RO, {{"CHIPID", 15, 0}}},
        {0x28, "VFEEDBACK", RO, {
            {"CH3", 13, 13}, {"CH2", 12, 12}, {"CH1", 11, 11}, {"CH0", 10, 10}, {"VFEEDBACK", 9, 0}
        }},
        {0x29, "FIFO_STATE", RO, {{"ERROR", 12, 12}, {"FULL", 11, 11}, {"EMPTY", 10, 10}, {"FIFO_SPACE", 9, 0}}},
        {0x2A, "AUTO_STATE", RO, {
            {"PRESS_RELEASE", 11, 8}, {"RQS_PLAY", 7, 7}, {"WAVE", 6, 4}, {"PLAY_CHANNELS", 3, 0}
        }},
        {0x2B, "RAM_DATA", RO, {{"RAM_DATA", 15, 0}}},
        {0x2C, "SENSE_OFFSET", RO, {{"SENSE_OFFSET", 8, 0}}},
    });
    // Returned by reference, so callers share the one map rather than copying it, and addresses
    // taken from it remain stable.
    return registers;
}

}  // namespace Kyr::detail
