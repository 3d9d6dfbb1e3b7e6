"""Default behaviour of the emulated kit: what it answers when a test scripts nothing.

Each kit command is a function registered with `@command(cmd_id)`:

    @command(0xFF)
    def get_devkit_info(model, emulator, request):
        return Status.SUCCESS, model.info_payload()

It receives the `KitModel` (the kit's state, shared by all commands of one
emulator), the `KitEmulator` and the `Request`, and returns (status, payload),
or None to stay silent. A command that makes the kit restart answers and then
calls `emulator.drop_after_answer()`. Keep the kit's state in `KitModel`
attributes and put it back to its power-on values in `KitModel.reset()`,
which the emulator calls whenever the kit restarts (a dropped link).

The kit's identity (what it reports about itself, its files) and whatever
survives a restart (the saved configuration, the application mode it was
switched to) are plain attributes set in `KitModel.__init__`; a test may
change them before it connects, or through the emulator's "model <json>" control command.

Commands that no function handles are answered with "command not supported".
"""

import functools
import struct
from dataclasses import dataclass
from typing import Callable, Dict, List, Optional, Tuple

from kit_protocol import Request, Status

Answer = Optional[Tuple[int, bytes]]
Handler = Callable[["KitModel", object, Request], Answer]

_COMMANDS: Dict[int, Handler] = {}


def command(cmd_id: int) -> Callable[[Handler], Handler]:
    """Registers the decorated function as the kit's handler of `cmd_id`."""
    def register(fn: Handler) -> Handler:
        if cmd_id in _COMMANDS:
            raise ValueError(f"command 0x{cmd_id:02X} is registered twice")
        _COMMANDS[cmd_id] = fn
        return fn
    return register


# --- payload encoding: big-endian integers, texts as a u16 length and the bytes

def u8(value: int) -> bytes:
    return struct.pack(">B", value)


def u16(value: int) -> bytes:
    return struct.pack(">H", value)


def u32(value: int) -> bytes:
    return struct.pack(">I", value)


def i32(value: int) -> bytes:
    return struct.pack(">i", value)


def text(value: str) -> bytes:
    data = value.encode("utf-8")
    return u16(len(data)) + data


# Application modes, one bit each.
MODE_HAPTIC = 1
MODE_AUDIO = 2
MODE_STORAGE = 4
MODE_OTHER = 8


@dataclass
class Slot:
    """One IC position of the kit."""
    name: str
    connected: bool
    chip_id: int
    channels: int
    # Two signed values per slot that the kit reports from layout 5 on; the
    # program reads past them.
    extra: Tuple[int, int] = (0, 0)


class KitModel:
    """State of one emulated kit."""

    # Layout of the kit-information answer, 2 (nothing but the version byte)
    # to 8 (32-bit RAM buffer size).
    LATEST_INFO_VERSION = 8

    def __init__(self) -> None:
        # What the kit reports about itself (a KYR7350 kit, product 32).
        self.info_version = self.LATEST_INFO_VERSION
        self.product_id = 32
        self.slots: List[Slot] = [
            Slot("KYR7350 A", True, 0x7350, 2, (-95024, 95024)),
            Slot("KYR7350 B", False, 0, 2, (0, 0)),
        ]
        self.firmware_version = "1.4.0+0.c695acf"
        self.modes_supported = MODE_HAPTIC | MODE_AUDIO
        self.ram_buffer_size = 0x20000
        self.files: List[str] = ["System Volume Information", "haptic.cfg", "click.wav", "notes.txt"]
        # Kept across restarts: the mode the kit was switched to, and the
        # configuration in its persistent storage.
        self.application_mode = MODE_HAPTIC
        self.saved_config: Dict[str, int] = {}
        self.reset()

    def reset(self) -> None:
        """Back to the power-on state; called at start and after every restart."""
        # The working configuration, loaded from storage at power-on; what
        # configuration commands save, reload (undo) and erase.
        self.config: Dict[str, int] = dict(self.saved_config)
        self.sleeping_slots: set = set()

    def info_payload(self) -> bytes:
        """The kit-information answer in the layout of `info_version`."""
        version = self.info_version
        payload = u8(version)
        if version <= 2:
            return payload
        payload += u16(self.product_id) + u16(len(self.slots))
        for slot in self.slots:
            payload += text(slot.name) + u8(1 if slot.connected else 0) + u16(slot.chip_id)
            if version >= 5:
                payload += i32(slot.extra[0]) + i32(slot.extra[1])
            if version >= 6:
                payload += u8(slot.channels)
        payload += text(self.firmware_version)
        if version >= 4:
            payload += u16(self.application_mode) + u16(self.modes_supported)
        if version == 7:
            payload += u16(min(self.ram_buffer_size, 0xFFFF))
        elif version >= 8:
            payload += u32(self.ram_buffer_size)
        return payload

    def configure(self, settings: dict) -> None:
        """Sets identity attributes by name; `slots` as [name, connected, chip_id, channels] lists."""
        unknown = set(settings) - set(CONFIGURABLE)
        if unknown:
            raise ValueError(f"not configurable: {sorted(unknown)}")
        for name, value in settings.items():
            if name == "slots":
                value = [Slot(n, bool(c), chip, channels) for n, c, chip, channels in value]
            setattr(self, name, value)

    def handler(self, cmd_id: int) -> Optional[Callable[[object, Request], Answer]]:
        fn = _COMMANDS.get(cmd_id)
        return None if fn is None else functools.partial(fn, self)

    @staticmethod
    def command_ids():
        return sorted(_COMMANDS)


# An id that kitsh never sends, answered with the request's own payload; it
# lets the emulator's tests exercise the default-handler path.
ECHO_COMMAND_ID = 0x7F

# The identity attributes a test may set by name ("model <json>" on the
# emulator's control input). Example: {"info_version": 3, "product_id": 24}.
CONFIGURABLE = ("info_version", "product_id", "slots", "firmware_version", "modes_supported",
                "ram_buffer_size", "files", "application_mode")

FORMAT_ERROR: Answer = (Status.FORMAT_ERROR, b"")
DONE: Answer = (Status.SUCCESS, b"")


def _restart_after(emulator, answer: Answer) -> Answer:
    emulator.drop_after_answer()
    return answer


@command(ECHO_COMMAND_ID)
def echo(model: KitModel, emulator, request: Request) -> Answer:
    return Status.SUCCESS, request.payload


@command(0xFF)
def get_devkit_info(model: KitModel, emulator, request: Request) -> Answer:
    if request.payload:
        return FORMAT_ERROR
    return Status.SUCCESS, model.info_payload()


@command(0xDA)
def reset_devkit(model: KitModel, emulator, request: Request) -> Answer:
    if request.payload:
        return FORMAT_ERROR
    return _restart_after(emulator, DONE)


@command(0xFD)
def change_mode(model: KitModel, emulator, request: Request) -> Answer:
    """u16 mode: one supported mode bit. The kit restarts in that mode."""
    if len(request.payload) != 2:
        return FORMAT_ERROR
    mode = struct.unpack(">H", request.payload)[0]
    if mode == 0 or mode & (mode - 1) or not mode & model.modes_supported:
        return FORMAT_ERROR
    model.application_mode = mode
    return _restart_after(emulator, DONE)


@command(0xD9)
def enable_ic_sleep(model: KitModel, emulator, request: Request) -> Answer:
    """u8 slot: puts the slot's IC to sleep."""
    if len(request.payload) != 1 or request.payload[0] >= len(model.slots):
        return FORMAT_ERROR
    model.sleeping_slots.add(request.payload[0])
    return DONE


@command(0x03)
def save_config(model: KitModel, emulator, request: Request) -> Answer:
    if request.payload:
        return FORMAT_ERROR
    model.saved_config = dict(model.config)
    return DONE


@command(0x04)
def load_config(model: KitModel, emulator, request: Request) -> Answer:
    """Undoes unsaved changes."""
    if request.payload:
        return FORMAT_ERROR
    model.config = dict(model.saved_config)
    return DONE


@command(0x05)
def reset_config(model: KitModel, emulator, request: Request) -> Answer:
    """Erases the saved configuration; the kit restarts with the factory one."""
    if request.payload:
        return FORMAT_ERROR
    model.saved_config = {}
    return _restart_after(emulator, DONE)


@command(0x96)
def list_files(model: KitModel, emulator, request: Request) -> Answer:
    """One u16-counted name per file up to the end of the payload; no count."""
    if request.payload:
        return FORMAT_ERROR
    return Status.SUCCESS, b"".join(text(name) for name in model.files)
