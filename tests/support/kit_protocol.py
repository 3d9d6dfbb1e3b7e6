"""Wire format of the kit protocol, as the kit side sees it.

Written independently of kitsh's own codec (Python standard library only) so
that a misreading of the protocol cannot hide on both sides of a test.

Frame:   0xE7, LEN (u16 BE), LEN payload bytes, CRC-16 (BE) over the payload.
Message: the frame payload: 0x10, SEQ, FLAGS, ID, PAYLOAD_LEN (u16 BE), payload.
A request carries FLAGS 0x00; a response carries (status << 1) | 1; any
message whose FLAGS & 0xF1 is not 0x01 is a notification.
"""

import enum
import struct
import time
from typing import List, NamedTuple, Optional

SYNC = 0xE7
MESSAGE_START = 0x10
HEADER_SIZE = 6
FRAME_OVERHEAD = 5  # sync byte, two length bytes, two CRC bytes
MAX_MESSAGE = 0xFFFF
MAX_PAYLOAD = MAX_MESSAGE - HEADER_SIZE

CRC_POLY = 0x1189
CRC_INIT = 0xFFFF


class Status(enum.IntEnum):
    """Response status carried in bits 1..3 of a response's FLAGS."""
    SUCCESS = 0
    NOT_SUPPORTED = 1
    NOT_SUPPORTED_IN_MODE = 2
    FORMAT_ERROR = 3
    VERSION_MISMATCH = 4
    RESPONSE_ERROR = 5
    ENCODING_ERROR = 6
    UNNAMED = 7


class Request(NamedTuple):
    """One request received by the kit."""
    cmd_id: int
    seq: int
    payload: bytes


class Message(NamedTuple):
    """A decoded message header and its payload."""
    seq: int
    flags: int
    msg_id: int
    payload: bytes

    @property
    def is_response(self) -> bool:
        return (self.flags & 0xF1) == 0x01

    @property
    def status(self) -> int:
        return self.flags >> 1


def crc16(data: bytes, crc: int = CRC_INIT) -> int:
    """Bitwise CRC-16, generator 0x1189, MSB first, no reflection, no final XOR."""
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ CRC_POLY) if crc & 0x8000 else (crc << 1)
            crc &= 0xFFFF
    return crc


def response_flags(status: int) -> int:
    if not 0 <= status <= 7:
        raise ValueError(f"response status out of range: {status}")
    return (status << 1) | 1


def build_message(seq: int, flags: int, msg_id: int, payload: bytes = b"") -> bytes:
    if len(payload) > MAX_PAYLOAD:
        raise ValueError(f"payload too long: {len(payload)} bytes")
    return struct.pack(">BBBBH", MESSAGE_START, seq & 0xFF, flags & 0xFF,
                       msg_id & 0xFF, len(payload)) + bytes(payload)


def build_frame(message: bytes, bad_crc: bool = False) -> bytes:
    """Frames one message; `bad_crc` flips the CRC so that the frame is rejected."""
    if len(message) > MAX_MESSAGE:
        raise ValueError(f"message too long: {len(message)} bytes")
    crc = crc16(message)
    if bad_crc:
        crc ^= 0xFFFF
    return struct.pack(">BH", SYNC, len(message)) + bytes(message) + struct.pack(">H", crc)


def parse_message(message: bytes) -> Optional[Message]:
    """Decodes a message; None when the header is short, wrong or its length does not match."""
    if len(message) < HEADER_SIZE or message[0] != MESSAGE_START:
        return None
    _, seq, flags, msg_id, length = struct.unpack_from(">BBBBH", message)
    if length != len(message) - HEADER_SIZE:
        return None
    return Message(seq, flags, msg_id, bytes(message[HEADER_SIZE:]))


class FrameParser:
    """Reassembles frames from arbitrary chunks of bytes.

    Resynchronises on the sync byte. A frame with LEN 0 or a bad CRC only
    costs its sync byte: the bytes after it are scanned again, so a good frame
    hidden behind a false sync byte is still found. A partial frame older than
    `frame_timeout` seconds is abandoned the same way (call `feed(b"")`
    periodically so that this happens without new bytes).
    """

    def __init__(self, frame_timeout: float = 1.0):
        self.frame_timeout = frame_timeout
        self._buffer = bytearray()
        self._frame_started: Optional[float] = None
        self.stats = {"frames": 0, "skipped": 0, "bad_length": 0, "bad_crc": 0, "timeouts": 0}

    def reset(self) -> None:
        """Forgets a partial frame (a new link starts); the counters stay."""
        self._buffer.clear()
        self._frame_started = None

    def feed(self, data: bytes, now: Optional[float] = None) -> List[bytes]:
        """Adds bytes; returns the payloads of the frames completed, in order."""
        now = time.monotonic() if now is None else now
        self._buffer += data
        frames: List[bytes] = []
        while self._buffer:
            sync = self._buffer.find(SYNC)
            if sync < 0:
                self._skip(len(self._buffer))
                break
            self._skip(sync)
            if self._frame_started is None:
                self._frame_started = now
            if len(self._buffer) < 3:
                if self._expired(now):
                    continue
                break
            length = (self._buffer[1] << 8) | self._buffer[2]
            if length == 0:
                self.stats["bad_length"] += 1
                self._drop_sync_byte()
                continue
            total = 3 + length + 2
            if len(self._buffer) < total:
                if self._expired(now):
                    continue
                break
            payload = bytes(self._buffer[3:3 + length])
            received_crc = (self._buffer[3 + length] << 8) | self._buffer[4 + length]
            if crc16(payload) != received_crc:
                self.stats["bad_crc"] += 1
                self._drop_sync_byte()
                continue
            del self._buffer[:total]
            self._frame_started = None
            self.stats["frames"] += 1
            frames.append(payload)
        return frames

    def _expired(self, now: float) -> bool:
        if now - self._frame_started < self.frame_timeout:
            return False
        self.stats["timeouts"] += 1
        # The bytes after the abandoned sync byte are scanned again.
        self._drop_sync_byte()
        return True

    def _skip(self, count: int) -> None:
        if count:
            self.stats["skipped"] += count
            del self._buffer[:count]

    def _drop_sync_byte(self) -> None:
        del self._buffer[:1]
        self._frame_started = None
