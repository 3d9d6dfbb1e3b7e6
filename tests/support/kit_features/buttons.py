"""The kit's haptic buttons: the list, enable and disable, their configuration
and the switch of button events. Events are pushed by tests with
`emulator.notify(BUTTON_EVENT, button_event(...))` (or "notify 0 <hex>")."""

import struct
from typing import List, Optional, Tuple

from kit_model import DONE, FORMAT_ERROR, KitModel, command, configurable, on_init, on_reset, text, u8, u16
from kit_protocol import Request, Status

BUTTON_NOTIFICATIONS = 0x85
BUTTON_DISABLE = 0x86
BUTTON_ENABLE = 0x87
BUTTON_LIST = 0x88
SET_HPT_BTN_CFG = 0x2B

# The notification id of a button event, and its states.
BUTTON_EVENT = 0
PRESSED, RELEASED, ACTIVATED, DEACTIVATED = range(4)


def button_event(button_id: int, state: int, stage: int) -> bytes:
    """The payload of a button event."""
    return bytes([button_id, state, stage])


@on_init
def _identity(model: KitModel) -> None:
    # The kit's buttons as [id, name, enabled at power-on, slot, channel mask].
    model.buttons = [[0, "B0", True, 0, 0x01], [1, "B1", False, 0, 0x02]]


configurable("buttons")


@on_reset
def _power_on(model: KitModel) -> None:
    # Buttons switched since power-on: id -> enabled; the others keep their
    # power-on state.
    model.button_enabled = {}
    model.button_notifications = False
    # button id -> (polarity byte, configuration bytes as received)
    model.button_configs = {}


def _button_ids(model: KitModel) -> List[int]:
    return [b[0] for b in model.buttons]


@command(BUTTON_ENABLE)
def button_enable(model: KitModel, emulator, request: Request):
    """u8 button, bool enable."""
    if len(request.payload) != 2 or request.payload[0] not in _button_ids(model):
        return FORMAT_ERROR
    model.button_enabled[request.payload[0]] = request.payload[1] != 0
    return DONE


@command(BUTTON_DISABLE)
def button_disable(model: KitModel, emulator, request: Request):
    """u8 button."""
    if len(request.payload) != 1 or request.payload[0] not in _button_ids(model):
        return FORMAT_ERROR
    model.button_enabled[request.payload[0]] = False
    return DONE


@command(BUTTON_LIST)
def button_list(model: KitModel, emulator, request: Request):
    """u16 count, then per button: u8 id, text name, bool enabled, u8 slot, u8 mask."""
    if request.payload:
        return FORMAT_ERROR
    entries = b"".join(u8(i) + text(name) + u8(1 if model.button_enabled.get(i, enabled) else 0) + u8(slot)
                       + u8(mask) for i, name, enabled, slot, mask in model.buttons)
    return Status.SUCCESS, u16(len(model.buttons)) + entries


@command(BUTTON_NOTIFICATIONS)
def button_notifications(model: KitModel, emulator, request: Request):
    """bool on."""
    if len(request.payload) != 1:
        return FORMAT_ERROR
    model.button_notifications = request.payload[0] != 0
    return DONE


def _waveform_end(data: bytes, at: int) -> Optional[int]:
    """Where the waveform starting at `at` ends: kinds 0 1 (counted bytes) and 2 3 (10 bytes)."""
    kind = data[at:at + 2]
    if kind == b"\x00\x01" and len(data) >= at + 4:
        end = at + 4 + struct.unpack(">H", data[at + 2:at + 4])[0]
    elif kind == b"\x02\x03":
        end = at + 12
    else:
        return None
    return end if end <= len(data) else None


def parse_button_config(data: bytes) -> Optional[Tuple[int, List[bytes]]]:
    """(configByte, each action's bytes) of a whole configuration; None when malformed."""
    if len(data) < 3:
        return None
    count = struct.unpack(">H", data[1:3])[0]
    actions, at = [], 3
    for _ in range(count):
        end = _waveform_end(data, at + 8) if len(data) >= at + 8 else None
        if end is None:
            return None
        actions.append(data[at:end])
        at = end
    return (data[0], actions) if at == len(data) else None


@command(SET_HPT_BTN_CFG)
def set_haptic_button_config(model: KitModel, emulator, request: Request):
    """u8 button, u8 polarity, then the configuration."""
    payload = request.payload
    if len(payload) < 2 or payload[0] not in _button_ids(model) or parse_button_config(payload[2:]) is None:
        return FORMAT_ERROR
    model.button_configs[payload[0]] = (payload[1], payload[2:])
    return DONE
