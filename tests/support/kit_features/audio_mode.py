"""The kit's audio-mode channel configuration: one record per output channel."""

import struct
from typing import List, Tuple

from kit_model import FORMAT_ERROR, Answer, KitModel, Request, Status, command, on_reset, u16, u8

GET_AUDIO_MODE_CONFIG = 0x22
SET_AUDIO_MODE_CONFIG = 0x82

# (channel, mode 1 to 3, [(byte, flag), ...])
AudioRecord = Tuple[int, int, List[Tuple[int, bool]]]


@on_reset
def _audio_power_on(model: KitModel) -> None:
    model.audio_config = [(0, 1, []), (1, 2, [(5, True)])]


def encode_records(records: List[AudioRecord]) -> bytes:
    """The read answer: u16 count, then per record u8 channel, u8 mode, u16
    pair count and the (u8, bool) pairs."""
    payload = u16(len(records))
    for channel, mode, pairs in records:
        payload += u8(channel) + u8(mode) + u16(len(pairs))
        payload += b"".join(u8(byte) + u8(1 if flag else 0) for byte, flag in pairs)
    return payload


def decode_write(payload: bytes) -> List[AudioRecord]:
    """The write request: like the read answer, but each record carries 1 for
    mode 3 and 0 otherwise in place of its mode. The kit keeps mode 3 or
    mode 1. Raises ValueError for a malformed request."""
    def take(fmt: str):
        nonlocal at
        values = struct.unpack_from(fmt, payload, at)
        at += struct.calcsize(fmt)
        return values

    at = 0
    try:
        (count,) = take(">H")
        records = []
        for _ in range(count):
            channel, mode3, pair_count = take(">BBH")
            if mode3 not in (0, 1):
                raise ValueError(f"mode-3 byte {mode3}")
            pairs = [(byte, flag != 0) for byte, flag in (take(">BB") for _ in range(pair_count))]
            records.append((channel, 3 if mode3 else 1, pairs))
    except struct.error as error:
        raise ValueError(str(error)) from error
    if at != len(payload):
        raise ValueError("bytes left over")
    return records


@command(GET_AUDIO_MODE_CONFIG)
def get_audio_mode_config(model: KitModel, emulator, request: Request) -> Answer:
    if request.payload:
        return FORMAT_ERROR
    return Status.SUCCESS, encode_records(model.audio_config)


@command(SET_AUDIO_MODE_CONFIG)
def set_audio_mode_config(model: KitModel, emulator, request: Request) -> Answer:
    """Replaces the configuration; answers one byte that carries nothing."""
    try:
        model.audio_config = decode_write(request.payload)
    except ValueError:
        return FORMAT_ERROR
    return Status.SUCCESS, u8(0)
