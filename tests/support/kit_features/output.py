"""Output commands: OutputPlay (0x33) and OutputStop (0x34) start and stop an
output engine of the listed slots.

Every request begins alike: a u16 slot count n, then n slot entries (start:
u8 slot id and u8 channel mask; stop: u8 slot id), then a u8 output type.
What follows is the data of that output type, read by the reader that
`PLAY_DATA` (OutputPlay) or `STOP_DATA` (OutputStop) holds for the type.

A reader takes the bytes after the type byte and returns a dict of the
decoded fields, or None when they are malformed (the kit answers
FORMAT_ERROR). A type without a reader is answered with FORMAT_ERROR too.

Another output engine adds its form from its own module, without touching
this one:

    from kit_features.output import play_data

    @play_data(2)                     # FIFO playback
    def fifo_play(data: bytes):
        if len(data) != 8:
            return None
        rate, byte_count = struct.unpack(">II", data)
        return {"rate": rate, "byte_count": byte_count}

The kit answers every accepted request with an empty payload and appends an
`OutputRequest` to `model.output_requests` (kept across restarts, like the
emulator's own request log; a test may clear it).
"""

import struct
from dataclasses import dataclass, field
from typing import Callable, Dict, List, Optional, Tuple

from kit_model import DONE, FORMAT_ERROR, KitModel, command, on_init
from kit_protocol import Request

OUTPUT_PLAY = 0x33
OUTPUT_STOP = 0x34

# The output type byte.
RAM_PLAYBACK = 0
SYNTHESIZER = 1
FIFO_PLAYBACK = 2

DataReader = Callable[[bytes], Optional[dict]]

# Output type -> reader of the data of that type, one table per command.
PLAY_DATA: Dict[int, DataReader] = {}
STOP_DATA: Dict[int, DataReader] = {}


@dataclass
class OutputRequest:
    """One accepted output request, decoded."""
    command: int                # OUTPUT_PLAY or OUTPUT_STOP
    slots: List[int]
    masks: Optional[List[int]]  # one per slot in start requests; None in stop requests
    output_type: int
    data: bytes                 # everything after the type byte
    fields: dict = field(default_factory=dict)  # what the type's reader decoded


def _registrar(table: Dict[int, DataReader], output_type: int) -> Callable[[DataReader], DataReader]:
    def register(fn: DataReader) -> DataReader:
        if output_type in table:
            raise ValueError(f"output type {output_type} is registered twice")
        table[output_type] = fn
        return fn
    return register


def play_data(output_type: int) -> Callable[[DataReader], DataReader]:
    """Registers the decorated function as the reader of OutputPlay data of `output_type`."""
    return _registrar(PLAY_DATA, output_type)


def stop_data(output_type: int) -> Callable[[DataReader], DataReader]:
    """Registers the decorated function as the reader of OutputStop data of `output_type`."""
    return _registrar(STOP_DATA, output_type)


def counted(data: bytes, *sizes: int) -> Optional[bytes]:
    """The bytes after a u16 byte count that covers exactly the rest of `data`
    and is one of `sizes`; None otherwise."""
    if len(data) < 2:
        return None
    size = struct.unpack(">H", data[:2])[0]
    if size not in sizes or len(data) != 2 + size:
        return None
    return data[2:]


@on_init
def _init(model: KitModel) -> None:
    model.output_requests = []


def _targets(payload: bytes, with_masks: bool) -> Optional[Tuple[List[int], Optional[List[int]], int, bytes]]:
    """(slots, masks, output type, data), or None when the beginning is malformed."""
    if len(payload) < 2:
        return None
    count = struct.unpack(">H", payload[:2])[0]
    entry = 2 if with_masks else 1
    end = 2 + count * entry
    if len(payload) < end + 1:
        return None
    entries = payload[2:end]
    slots = list(entries[::entry])
    masks = list(entries[1::2]) if with_masks else None
    return slots, masks, payload[end], payload[end + 1:]


def _output(model: KitModel, request: Request, readers: Dict[int, DataReader], with_masks: bool):
    targets = _targets(request.payload, with_masks)
    if targets is None:
        return FORMAT_ERROR
    slots, masks, output_type, data = targets
    if any(slot >= len(model.slots) for slot in slots):
        return FORMAT_ERROR
    reader = readers.get(output_type)
    fields = reader(data) if reader else None
    if fields is None:
        return FORMAT_ERROR
    model.output_requests.append(OutputRequest(request.cmd_id, slots, masks, output_type, data, fields))
    return DONE


@command(OUTPUT_PLAY)
def output_play(model: KitModel, emulator, request: Request):
    return _output(model, request, PLAY_DATA, with_masks=True)


@command(OUTPUT_STOP)
def output_stop(model: KitModel, emulator, request: Request):
    return _output(model, request, STOP_DATA, with_masks=False)


# --- the synthesizers and RAM playback of the IC families -------------------
#
# Synthesizer (type 1): a counted block of words, 32 bytes for a KYR0482
# (fifteen waveform table words and the range word), 2 for a KYR7350 (its
# control word). RAM playback (type 0): start requests carry a u32 sampling
# rate first; then two counted address words.

SYNTH_BLOCK_SIZES = (2, 32)


@play_data(SYNTHESIZER)
def synthesizer_play(data: bytes) -> Optional[dict]:
    words = counted(data, *SYNTH_BLOCK_SIZES)
    return None if words is None else {"words": words}


@stop_data(SYNTHESIZER)
def synthesizer_stop(data: bytes) -> Optional[dict]:
    words = counted(data, 2)
    return None if words is None else {"words": words}


@play_data(RAM_PLAYBACK)
def ram_playback_play(data: bytes) -> Optional[dict]:
    words = counted(data[4:], 4)
    if len(data) < 4 or words is None:
        return None
    return {"rate": struct.unpack(">I", data[:4])[0], "words": words}


@stop_data(RAM_PLAYBACK)
def ram_playback_stop(data: bytes) -> Optional[dict]:
    words = counted(data, 4)
    return None if words is None else {"words": words}
