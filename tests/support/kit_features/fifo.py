"""FIFO waveforms: the FIFO depth of each slot, the kit's RAM buffer (the
waveform memory of its microcontroller) and FIFO playback out of it.

State on the model:
- `fifo_depths`: slot -> depth, for the slots whose depth was set; the others
  have `POWER_ON_FIFO_DEPTH`.
- `ram_buffer`: the RAM buffer up to the last byte written (a restart clears
  it); writes must stay within `ram_buffer_size`.
- `fifo_plays`: one `FifoPlay` per accepted FIFO play request, in order.
"""

import struct
from typing import List, NamedTuple, Optional, Tuple

import kit_model
from kit_model import DONE, FORMAT_ERROR, KitModel, Status, command, on_init, on_reset, u16
from kit_protocol import Request

GET_FIFO_DEPTH = 0x24
OUTPUT_PLAY = 0x33
RAM_BUFFER_WRITE = 0x35
SET_FIFO_DEPTH = 0x36

OUTPUT_TYPE_FIFO = 2
# The most data bytes one RAM-buffer write carries.
RAM_SEGMENT_MAX = 2048
POWER_ON_FIFO_DEPTH = 64
# Playback rates in kilo-samples per second.
FIFO_RATES = (8, 16, 32, 64, 128, 256, 512, 1024)


class FifoPlay(NamedTuple):
    targets: List[Tuple[int, int]]  # (slot, channel mask) in request order
    rate: int                       # kilo-samples per second
    byte_count: int                 # bytes of the RAM buffer played


@on_reset
def _fifo_power_on(model: KitModel) -> None:
    model.fifo_depths = {}
    model.ram_buffer = bytearray()
    model.fifo_plays = []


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


def start_targets(payload: bytes) -> Optional[Tuple[List[Tuple[int, int]], int, bytes]]:
    """The beginning every output start request shares: a u16 slot count,
    (slot, channel mask) byte pairs and the output type. Returns the pairs,
    the type and the rest of the payload; None when the payload is too short."""
    if len(payload) < 2:
        return None
    count = struct.unpack(">H", payload[:2])[0]
    end = 2 + 2 * count
    if len(payload) < end + 1:
        return None
    targets = [(payload[i], payload[i + 1]) for i in range(2, end, 2)]
    return targets, payload[end], payload[end + 1:]


# The handler of OutputPlay that another feature registered (the synthesizer
# and RAM-playback engines use the same command with other output types).
_other_output_play = None


def output_play(model: KitModel, emulator, request: Request):
    """FIFO playback (type 2): the targets, then u32 rate (kilo-samples per
    second) and u32 count of RAM-buffer bytes to play. Other output types go
    to the handler another feature registered."""
    parsed = start_targets(request.payload)
    if parsed is not None and parsed[1] != OUTPUT_TYPE_FIFO:
        if _other_output_play is not None:
            return _other_output_play(model, emulator, request)
        return Status.NOT_SUPPORTED, b""
    if parsed is None or len(parsed[2]) != 8:
        return FORMAT_ERROR
    targets, _, rest = parsed
    rate, byte_count = struct.unpack(">II", rest)
    if (not targets or rate not in FIFO_RATES or byte_count > model.ram_buffer_size
            or not all(_valid_slot(model, slot) for slot, _ in targets)):
        return FORMAT_ERROR
    model.fifo_plays.append(FifoPlay(targets, rate, byte_count))
    return DONE


@on_init
def _join_output_play(model: KitModel) -> None:
    """Takes OutputPlay once every feature module is loaded (a model is only
    made then), keeping whatever handler another module registered for the
    other output types; registering it while modules load would clash with
    theirs."""
    global _other_output_play
    registered = kit_model._COMMANDS.get(OUTPUT_PLAY)
    if registered is not output_play:
        _other_output_play = registered
        kit_model._COMMANDS[OUTPUT_PLAY] = output_play
