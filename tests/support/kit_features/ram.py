"""The IC RAM of every slot: WriteRam and ReadRam.

Each slot's IC has a RAM of IC_RAM_WORDS 16-bit words, all zero at power-on.
Addresses count words. A write's bytes go in order from the high byte of the
block's first word on, so an odd byte count leaves the low byte of its last
word as it was. A request that reaches past the end of the RAM, names a slot
the kit lacks or is not exactly its layout is refused whole (format error).
"""

import struct
from typing import List, Optional, Tuple

from kit_model import DONE, FORMAT_ERROR, Answer, KitModel, command, on_reset, u16
from kit_protocol import Request, Status

WRITE_RAM = 0x32
READ_RAM = 0x37

IC_RAM_WORDS = 1024  # the RAM size of every family's IC


@on_reset
def power_on(model: KitModel) -> None:
    # slot -> the RAM's bytes, made at the slot's first use.
    model.ic_ram = {}


def slot_ram(model: KitModel, slot: int) -> Optional[bytearray]:
    """The RAM of the slot's IC; None for a slot the kit lacks."""
    if slot >= len(model.slots):
        return None
    return model.ic_ram.setdefault(slot, bytearray(2 * IC_RAM_WORDS))


def ram_words(model: KitModel, slot: int, address: int, count: int) -> List[int]:
    """`count` words of the slot's RAM from `address` on (for tests)."""
    ram = slot_ram(model, slot)
    return list(struct.unpack(f">{count}H", ram[2 * address:2 * (address + count)]))


def _blocks(payload: bytes) -> Optional[List[Tuple[int, bytes]]]:
    """A u8 block count, then per block u16 address, u16 byte count and the
    bytes, exactly; None otherwise."""
    if not payload:
        return None
    count, at, blocks = payload[0], 1, []
    for _ in range(count):
        if len(payload) < at + 4:
            return None
        address, length = struct.unpack(">HH", payload[at:at + 4])
        data = payload[at + 4:at + 4 + length]
        if len(data) != length:
            return None
        blocks.append((address, data))
        at += 4 + length
    return blocks if at == len(payload) else None


@command(WRITE_RAM)
def write_ram(model: KitModel, emulator, request: Request) -> Answer:
    """u8 slot, then the blocks; answers nothing."""
    payload = request.payload
    blocks = _blocks(payload[1:])
    ram = slot_ram(model, payload[0]) if payload else None
    if ram is None or blocks is None or any(2 * a + len(d) > len(ram) for a, d in blocks):
        return FORMAT_ERROR
    for address, data in blocks:
        ram[2 * address:2 * address + len(data)] = data
    return DONE


@command(READ_RAM)
def read_ram(model: KitModel, emulator, request: Request) -> Answer:
    """u8 slot, u16 word address, u16 byte length; answers the length as a
    u16, then length // 2 words."""
    if len(request.payload) != 5:
        return FORMAT_ERROR
    slot, address, length = struct.unpack(">BHH", request.payload)
    ram = slot_ram(model, slot)
    end = 2 * address + 2 * (length // 2)
    if ram is None or end > len(ram):
        return FORMAT_ERROR
    return Status.SUCCESS, u16(length) + bytes(ram[2 * address:end])
