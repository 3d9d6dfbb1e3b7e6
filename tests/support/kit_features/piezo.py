"""Piezo ranges: the kit's table of the voltage range of each output (slot,
channel), read and written whole.

Identity (kept across restarts, settable with `configure`): `piezo_ranges`,
the table as the kit reports it, in its own order: a list of
[slot, channel, opaque, min_mv, max_mv]. A write replaces it with the
entries sent, in the order sent; `piezo_writes` keeps every table written.
"""

import struct
from typing import List, Optional

from kit_model import FORMAT_ERROR, Answer, KitModel, command, configurable, on_init, u8, u16
from kit_protocol import Request, Status

GET_PIEZO_CONFIG = 0x21
SET_PIEZO_CONFIG = 0x28

ENTRY = struct.Struct(">BBBii")


@on_init
def _piezo_identity(model: KitModel) -> None:
    # Not in key order, as a kit may report them.
    model.piezo_ranges = [[1, 0, 0x5A, -95024, 95024], [0, 1, 0x07, -3000, 3000], [0, 0, 0x00, 0, 60015]]
    model.piezo_writes = []


configurable("piezo_ranges")


def encode_ranges(entries: List[list]) -> bytes:
    return u16(len(entries)) + b"".join(ENTRY.pack(*entry) for entry in entries)


def decode_ranges(payload: bytes) -> Optional[List[list]]:
    """The entries of a table, or None when the payload is not exactly one."""
    if len(payload) < 2:
        return None
    count = struct.unpack(">H", payload[:2])[0]
    if len(payload) != 2 + count * ENTRY.size:
        return None
    return [list(ENTRY.unpack_from(payload, 2 + i * ENTRY.size)) for i in range(count)]


@command(GET_PIEZO_CONFIG)
def get_piezo_config(model: KitModel, emulator, request: Request) -> Answer:
    if request.payload:
        return FORMAT_ERROR
    return Status.SUCCESS, encode_ranges(model.piezo_ranges)


@command(SET_PIEZO_CONFIG)
def set_piezo_config(model: KitModel, emulator, request: Request) -> Answer:
    """A whole table; answers one byte."""
    entries = decode_ranges(request.payload)
    if entries is None:
        return FORMAT_ERROR
    model.piezo_ranges = entries
    model.piezo_writes.append(entries)
    return Status.SUCCESS, u8(0)
