/*
 * Gives each device command and notification its one-byte id, and gives most of them a printed
 * name. Command ids below 0x80 are enumerators of an int8_t enum. Ids from 0x80 up are constants
 * made by dkCommandIdFromByte. dkCommandByte turns any command id back into its wire byte, which
 * RequestError prints. The EnumTable specialisations pair ids with the names that dkCommandName
 * and dkNotificationName return.
 */
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "client/link/EnumNames.h"

// One byte on the wire naming a device command. Ids from 0x80 upward have
// negative underlying values; print them through dkCommandByte().
enum DkCommandId : int8_t {
    // Every enumerator here is below 0x80, so it fits int8_t as written and keeps a positive
    // value.
    CommandId_SetRegister = 0x01,
    CommandId_ReadRegister = 0x02,
    // dkCommandTimeout gives this command 15000 ms.
    CommandId_SaveConfig = 0x03,
    CommandId_LoadConfig = 0x04,
    // dkCommandExpectsLinkLoss is true for this id, as it is for ResetDevKit, ChangeMode and
    // SwitchToBootloaderMode.
    CommandId_ResetConfig = 0x05,
    CommandId_ResetRegisterConfig = 0x06,
    CommandId_SetRegisterDefault = 0x07,
    CommandId_GetRegisterDefault = 0x08,
    CommandId_SetRegisterPolling = 0x09,
    CommandId_EnableSync = 0x18,
    CommandId_GetPiezoConfig = 0x21,
    CommandId_GetAudioModeConfig = 0x22,
    CommandId_GetFirmwareInformation = 0x23,
    CommandId_GetFifoDepth = 0x24,
    CommandId_SetPiezoConfig = 0x28,
    CommandId_SetHptBtnCfg = 0x2B,
    CommandId_WriteRam = 0x32,
    CommandId_OutputPlay = 0x33,
    CommandId_OutputStop = 0x34,
    CommandId_RamBufferWrite = 0x35,
    CommandId_SetFifoDepth = 0x36,
    CommandId_ReadRam = 0x37,
    CommandId_SliderGetInfo = 0x3C,
    CommandId_SliderEnableDisable = 0x3D,
    CommandId_SliderNotifications = 0x3E,
    CommandId_SliderEnableDisableHaptic = 0x3F,
    CommandId_SliderSetHapticFeedback = 0x40,
    CommandId_SliderGetSensorForce = 0x41,
    CommandId_SliderGetPosition = 0x42,
    CommandId_SliderGetForceMilliNewton = 0x43,
    CommandId_SliderSetPositionCorrectionCoef = 0x44,
    CommandId_SliderSetForceFactorCoef = 0x45,
    CommandId_SliderSetAvgForceFactor = 0x46,
    CommandId_SliderSetNumberOfSteps = 0x47,
    CommandId_EnableDisableRealtimeSensor = 0x48,
    CommandId_PauseUnpauseRealtimeSensor = 0x49,
    CommandId_EnableDisableHapticRealtimeSensor = 0x4A,
    // dkCommandTimeout names 5000 ms for this id, the same length as kDefaultRequestTimeout.
    CommandId_HtolDriverInit = 0x64,
    CommandId_HtolIcReset = 0x66,
    CommandId_HtolGetResult = 0x67,
    CommandId_HtolTemperature = 0x68,
    CommandId_HtolSetState = 0x69,
};

// Ids from 0x80 upward: sent by the program, but without a printable name.
constexpr DkCommandId dkCommandIdFromByte(uint8_t byte)
{
    // With the usual two's-complement conversion, the byte becomes a signed value: 0x82 becomes
    // -126 and 0xFF becomes -1. The enum keeps that value, and dkCommandByte undoes the step.
    return static_cast<DkCommandId>(static_cast<int8_t>(byte));
}
// An enumerator written as 0x82 would not fit the int8_t underlying type and would not compile.
// For that reason, ids from 0x80 up are constants built from their byte instead.
inline constexpr DkCommandId CommandId_SetAudioModeConfig = dkCommandIdFromByte(0x82);
inline constexpr DkCommandId CommandId_ButtonNotifications = dkCommandIdFromByte(0x85);
inline constexpr DkCommandId CommandId_ButtonDisable = dkCommandIdFromByte(0x86);
inline constexpr DkCommandId CommandId_ButtonEnable = dkCommandIdFromByte(0x87);
inline constexpr DkCommandId CommandId_ButtonList = dkCommandIdFromByte(0x88);
inline constexpr DkCommandId CommandId_ForceMonitorEnable = dkCommandIdFromByte(0x89);
inline constexpr DkCommandId CommandId_EnableDisableWaveformDoneMonitor = dkCommandIdFromByte(0x8A);
inline constexpr DkCommandId CommandId_GetGpioStatus = dkCommandIdFromByte(0x8C);
inline constexpr DkCommandId CommandId_ListFiles = dkCommandIdFromByte(0x96);
inline constexpr DkCommandId CommandId_EnableIcSleep = dkCommandIdFromByte(0xD9);
// Held as -38 in the enum and sent as 0xDA.
inline constexpr DkCommandId CommandId_ResetDevKit = dkCommandIdFromByte(0xDA);
inline constexpr DkCommandId CommandId_ResetIcError = dkCommandIdFromByte(0xDB);
inline constexpr DkCommandId CommandId_ChangeMode = dkCommandIdFromByte(0xFD);
inline constexpr DkCommandId CommandId_SwitchToBootloaderMode = dkCommandIdFromByte(0xFE);
// Stored as -1; RequestError prints it as 255 through dkCommandByte.
inline constexpr DkCommandId CommandId_GetDevKitInfo = dkCommandIdFromByte(0xFF);

// The id as the byte on the wire and the number printed (0xFF is 255, never -1).
constexpr uint8_t dkCommandByte(DkCommandId id)
{
    // The cast back to uint8_t wraps modulo 256, so -126 gives 130 (0x82). For every byte b,
    // dkCommandByte(dkCommandIdFromByte(b)) is b.
    return static_cast<uint8_t>(id);
}

// One byte naming an unsolicited notification.
enum DkNotificationId : uint8_t {
    // Notification ids run from 0 to 5 in an unsigned byte, so they need none of the conversion
    // that command ids from 0x80 up go through.
    EventId_ButtonStateChanged = 0,
    EventId_SliderEvent = 1,
    EventId_IcError = 2,
    EventId_ForceData = 3,
    EventId_WaveformDone = 4,
    EventId_SensingData = 5,
};

// Printable names: the enumerator's name, or an empty text for an id without one.
std::string_view dkCommandName(DkCommandId id);
std::string_view dkNotificationName(DkNotificationId id);

// This is a plain constant: dkCommandTimeout returns nullopt, not this value, for ids without a
// timeout of their own.
inline constexpr std::chrono::milliseconds kDefaultRequestTimeout{5000};

// How long the kit may take to answer `id`, when it differs from the default.
std::optional<std::chrono::milliseconds> dkCommandTimeout(DkCommandId id);
// True for the commands after which the kit restarts and drops the link.
bool dkCommandExpectsLinkLoss(DkCommandId id);

// Lists only the enumerators of DkCommandId, in their declared order. The constants from 0x80 up
// have no entry, so their printed name is empty.
template <>
struct varnel::enums::EnumTable<DkCommandId> {
    using E = EnumEntry<DkCommandId>;
    // std::array deduces its size and element type from these braces, so adding an entry needs no
    // size change.
    static constexpr std::array entries{
        E{CommandId_SetRegister, "CommandId_SetRegister"},
        E{CommandId_ReadRegister, "CommandId_ReadRegister"},
        E{CommandId_SaveConfig, "CommandId_SaveConfig"},
        E{CommandId_LoadConfig, "CommandId_LoadConfig"},
        E{CommandId_ResetConfig, "CommandId_ResetConfig"},
        E{CommandId_ResetRegisterConfig, "CommandId_ResetRegisterConfig"},
        E{CommandId_SetRegisterDefault, "CommandId_SetRegisterDefault"},
        E{CommandId_GetRegisterDefault, "CommandId_GetRegisterDefault"},
        E{CommandId_SetRegisterPolling, "CommandId_SetRegisterPolling"},
        E{CommandId_EnableSync, "CommandId_EnableSync"},
        E{CommandId_GetPiezoConfig, "CommandId_GetPiezoConfig"},
        E{CommandId_GetAudioModeConfig, "CommandId_GetAudioModeConfig"},
        E{CommandId_GetFirmwareInformation, "CommandId_GetFirmwareInformation"},
        E{CommandId_GetFifoDepth, "CommandId_GetFifoDepth"},
        E{CommandId_SetPiezoConfig, "CommandId_SetPiezoConfig"},
        E{CommandId_SetHptBtnCfg, "CommandId_SetHptBtnCfg"},
        E{CommandId_WriteRam, "CommandId_WriteRam"},
        E{CommandId_OutputPlay, "CommandId_OutputPlay"},
        E{CommandId_OutputStop, "CommandId_OutputStop"},
        E{CommandId_RamBufferWrite, "CommandId_RamBufferWrite"},
        E{CommandId_SetFifoDepth, "CommandId_SetFifoDepth"},
        E{CommandId_ReadRam, "CommandId_ReadRam"},
        E{CommandId_SliderGetInfo, "CommandId_SliderGetInfo"},
        E{CommandId_SliderEnableDisable, "CommandId_SliderEnableDisable"},
        E{CommandId_SliderNotifications, "CommandId_SliderNotifications"},
        E{CommandId_SliderEnableDisableHaptic, "CommandId_SliderEnableDisableHaptic"},
        E{CommandId_SliderSetHapticFeedback, "CommandId_SliderSetHapticFeedback"},
        E{CommandId_SliderGetSensorForce, "CommandId_SliderGetSensorForce"},
        E{CommandId_SliderGetPosition, "CommandId_SliderGetPosition"},
        E{CommandId_SliderGetForceMilliNewton, "CommandId_SliderGetForceMilliNewton"},
        E{CommandId_SliderSetPositionCorrectionCoef, "CommandId_SliderSetPositionCorrectionCoef"},
        E{CommandId_SliderSetForceFactorCoef, "CommandId_SliderSetForceFactorCoef"},
        E{CommandId_SliderSetAvgForceFactor, "CommandId_SliderSetAvgForceFactor"},
        E{CommandId_SliderSetNumberOfSteps, "CommandId_SliderSetNumberOfSteps"},
        E{CommandId_EnableDisableRealtimeSensor, "CommandId_EnableDisableRealtimeSensor"},
        E{CommandId_PauseUnpauseRealtimeSensor, "CommandId_PauseUnpauseRealtimeSensor"},
        E{CommandId_EnableDisableHapticRealtimeSensor, "CommandId_EnableDisableHapticRealtimeSensor"},
        E{CommandId_HtolDriverInit, "CommandId_HtolDriverInit"},
        E{CommandId_HtolIcReset, "CommandId_HtolIcReset"},
        E{CommandId_HtolGetResult, "CommandId_HtolGetResult"},
        E{CommandId_HtolTemperature, "CommandId_HtolTemperature"},
        E{CommandId_HtolSetState, "CommandId_HtolSetState"},
    };
};

// All six notification ids have an entry, so every DkNotificationId declared above has a printed
// name.
template <>
struct varnel::enums::EnumTable<DkNotificationId> {
    using E = EnumEntry<DkNotificationId>;
    static constexpr std::array entries{
        E{EventId_ButtonStateChanged, "EventId_ButtonStateChanged"},
        E{EventId_SliderEvent, "EventId_SliderEvent"},
        E{EventId_IcError, "EventId_IcError"},
        E{EventId_ForceData, "EventId_ForceData"},
        E{EventId_WaveformDone, "EventId_WaveformDone"},
        E{EventId_SensingData, "EventId_SensingData"},
    };
};
