"""FIFO waveforms: the FIFO depth of each slot, the kit's RAM buffer (the
waveform memory of its microcontroller) and FIFO playback out of it.

State on the model:
- `fifo_depths`: slot -> depth, for the slots whose depth was set; the others
  have `POWER_ON_FIFO_DEPTH`.
- `ram_buffer`: the RAM buffer up to the last byte written (a restart clears
  it); writes must stay within `ram_buffer_size`.

FIFO playback is output type 2 of OutputPlay (see output.py), recorded in
`model.output_requests` with the fields "rate" and "byte_count".
"""

import struct
from typing import Optional

from kit_features.output import FIFO_PLAYBACK, play_data
from kit_model import DONE, FORMAT_ERROR, KitModel, Status, command, on_reset, u16
from kit_protocol import Request

GET_FIFO_DEPTH = 0x24
RAM_BUFFER_WRITE = 0x35
SET_FIFO_DEPTH = 0x36

# The most data bytes one RAM-buffer write carries.
RAM_SEGMENT_MAX = 2048
POWER_ON_FIFO_DEPTH = 64
# Playback rates in kilo-samples per second.
FIFO_RATES = (8, 16, 32, 64, 128, 256, 512, 1024)


@on_reset
def _fifo_power_on(model: KitModel) -> None:
    model.fifo_depths = {}
    model.ram_buffer = bytearray()


def _valid_slot(model: KitModel, slot: int) -> bool:
    return slot < len(model.slots)


@command(GET_FIFO_DEPTH)
def get_fifo_depth(model: KitModel, emulator, request: Request):
    """u8 slot; answers the u16 depth."""
    if len(request.payload) != 1 or not _valid_slot(model, request.payload[0]):
        return FORMAT_ERROR
    return Status.SUCCESS, u16(model.fifo_depths.get(request.payload[0], POWER_ON_FIFO_DEPTH))


@command(SET_FIFO_DEPTH)
def set_fifo_depth(model: KitModel, emulator, request: Request):
    """u8 slot, u16 depth."""
    if len(request.payload) != 3:
        return FORMAT_ERROR
    slot, depth = struct.unpack(">BH", request.payload)
    if not _valid_slot(model, slot):
        return FORMAT_ERROR
    model.fifo_depths[slot] = depth
    return DONE


@command(RAM_BUFFER_WRITE)
def ram_buffer_write(model: KitModel, emulator, request: Request):
    """u32 offset, u16 length (1 to 2048), then exactly that many bytes, all
    within the RAM buffer."""
    payload = request.payload
    if len(payload) < 6:
        return FORMAT_ERROR
    offset, length = struct.unpack(">IH", payload[:6])
    data = payload[6:]
    if not 1 <= length <= RAM_SEGMENT_MAX or len(data) != length or offset + length > model.ram_buffer_size:
        return FORMAT_ERROR
    if len(model.ram_buffer) < offset + length:
        model.ram_buffer.extend(bytes(offset + length - len(model.ram_buffer)))
    model.ram_buffer[offset:offset + length] = data
    return DONE


@play_data(FIFO_PLAYBACK)
def fifo_play(data: bytes) -> Optional[dict]:
    """After the targets: u32 rate (kilo-samples per second, one the kit
    plays) and u32 count of RAM-buffer bytes to play."""
    if len(data) != 8:
        return None
    rate, byte_count = struct.unpack(">II", data)
    if rate not in FIFO_RATES:
        return None
    return {"rate": rate, "byte_count": byte_count}
