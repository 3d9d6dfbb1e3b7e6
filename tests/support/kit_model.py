"""Default behaviour of the emulated kit: what it answers when a test scripts nothing.

Each kit command is a function registered with `@command(cmd_id)`:

    @command(GET_DEVKIT_INFO)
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

Each kit feature beyond the kit-level commands lives in a module of its own in
`kit_features/` (loaded automatically, one file per feature): it registers its
commands with `@command`, its power-on state with `@on_reset` (a function
that sets the feature's attributes on the model; called from
`KitModel.reset()`), its identity attributes (kept across restarts) with
`@on_init`, and the names of those a test may set with `configurable(...)`.
"""

import functools
import struct
from dataclasses import dataclass
from typing import Callable, Dict, List, Optional, Tuple

from kit_protocol import Request, Status

Answer = Optional[Tuple[int, bytes]]
Handler = Callable[["KitModel", object, Request], Answer]

_COMMANDS: Dict[int, Handler] = {}
# Feature state: set once when a model is made, and at every (re)start.
_INIT_HOOKS: List[Callable[["KitModel"], None]] = []
_RESET_HOOKS: List[Callable[["KitModel"], None]] = []

# The ids of the commands the kit handles, named as in the program.
SET_REGISTER = 0x01
READ_REGISTER = 0x02
SAVE_CONFIG = 0x03
LOAD_CONFIG = 0x04
RESET_CONFIG = 0x05
SET_REGISTER_DEFAULT = 0x07
GET_REGISTER_DEFAULT = 0x08
SET_REGISTER_POLLING = 0x09
GET_FIRMWARE_INFORMATION = 0x23
LIST_FILES = 0x96
ENABLE_IC_SLEEP = 0xD9
RESET_DEVKIT = 0xDA
RESET_IC_ERROR = 0xDB
CHANGE_MODE = 0xFD
SWITCH_TO_BOOTLOADER_MODE = 0xFE
GET_DEVKIT_INFO = 0xFF


def on_init(fn: Callable[["KitModel"], None]) -> Callable[["KitModel"], None]:
    """Registers a function that sets a feature's identity attributes on a new model."""
    _INIT_HOOKS.append(fn)
    return fn


def on_reset(fn: Callable[["KitModel"], None]) -> Callable[["KitModel"], None]:
    """Registers a function that puts a feature's state back to its power-on values."""
    _RESET_HOOKS.append(fn)
    return fn


def configurable(*names: str) -> None:
    """Lets tests set these identity attributes through `KitModel.configure`."""
    CONFIGURABLE.extend(name for name in names if name not in CONFIGURABLE)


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
        # Firmware information; `board` is the board number (35: BOARD_PCB_581_DEVKIT).
        self.board = 35
        self.stack_version = "2.3.0"
        self.core_version = "1.9.2"
        self.build_host = "fw-builder"
        self.build_time = "2024-05-06 07:08:09"
        # What the kit does after a switch to its bootloader: the firmware
        # version it reports when it is back (None: unchanged, nothing was
        # flashed), and whether it comes back at all (False: connections are
        # refused from the switch on, as when the flash left it in its bootloader).
        self.firmware_version_after_bootloader: Optional[str] = None
        self.returns_from_bootloader = True
        # Kept across restarts: the mode the kit was switched to, and the
        # configuration in its persistent storage.
        self.application_mode = MODE_HAPTIC
        self.saved_config: Dict[str, int] = {}
        # The register values each slot's IC gets back after a restart:
        # slot -> address -> (value, mask); only the mask's bits are restored.
        self.persisted_registers: Dict[int, Dict[int, Tuple[int, int]]] = {}
        # The IC family named in register answers: 1 KYR3160, 2 KYR0482,
        # 3 KYR7350; None for the family of the product (UNKNOWN, 4, when the
        # product names none).
        self.register_family: Optional[int] = None
        for init in _INIT_HOOKS:
            init(self)
        self.reset()

    def reset(self) -> None:
        """Back to the power-on state; called at start and after every restart."""
        # The working configuration, loaded from storage at power-on; what
        # configuration commands save, reload (undo) and erase.
        self.config: Dict[str, int] = dict(self.saved_config)
        self.sleeping_slots: set = set()
        # The IC of each slot: address -> value, for the addresses its family has.
        self.registers: Dict[int, Dict[int, int]] = power_on_registers(self)
        # The registers the kit polls, per slot, as last set.
        self.polled_registers: Dict[int, List[int]] = {}
        for reset in _RESET_HOOKS:
            reset(self)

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

    def firmware_info_payload(self) -> bytes:
        """The firmware-information answer: present flag, board, five texts."""
        return (u8(1) + u16(self.board) + text(self.stack_version) + text(self.core_version)
                + text(self.firmware_version) + text(self.build_host) + text(self.build_time))

    def configure(self, settings: dict) -> None:
        """Sets identity attributes by name; `slots` as [name, connected, chip_id, channels] lists."""
        unknown = set(settings) - set(CONFIGURABLE)
        if unknown:
            raise ValueError(f"not configurable: {sorted(unknown)}")
        for name, value in settings.items():
            if name == "slots":
                value = [Slot(n, bool(c), chip, channels) for n, c, chip, channels in value]
            setattr(self, name, value)
        # The slots' ICs follow the kit's identity (product, slots, family).
        self.registers = power_on_registers(self)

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
CONFIGURABLE = ["info_version", "product_id", "slots", "firmware_version", "modes_supported",
                "ram_buffer_size", "files", "application_mode", "register_family", "board", "stack_version",
                "core_version", "build_host", "build_time", "firmware_version_after_bootloader",
                "returns_from_bootloader"]

FORMAT_ERROR: Answer = (Status.FORMAT_ERROR, b"")
DONE: Answer = (Status.SUCCESS, b"")


def _restart_after(emulator, answer: Answer) -> Answer:
    emulator.drop_after_answer()
    return answer


def restart_for_good(emulator, request: Request) -> Answer:
    """A handler for `KitEmulator.set_handler`: the kit answers, restarts and
    never accepts a connection again."""
    emulator.refuse_connections()
    return _restart_after(emulator, DONE)


@command(ECHO_COMMAND_ID)
def echo(model: KitModel, emulator, request: Request) -> Answer:
    return Status.SUCCESS, request.payload


@command(GET_DEVKIT_INFO)
def get_devkit_info(model: KitModel, emulator, request: Request) -> Answer:
    if request.payload:
        return FORMAT_ERROR
    return Status.SUCCESS, model.info_payload()


@command(RESET_DEVKIT)
def reset_devkit(model: KitModel, emulator, request: Request) -> Answer:
    if request.payload:
        return FORMAT_ERROR
    return _restart_after(emulator, DONE)


@command(CHANGE_MODE)
def change_mode(model: KitModel, emulator, request: Request) -> Answer:
    """u16 mode: one supported mode bit. The kit restarts in that mode."""
    if len(request.payload) != 2:
        return FORMAT_ERROR
    mode = struct.unpack(">H", request.payload)[0]
    if mode == 0 or mode & (mode - 1) or not mode & model.modes_supported:
        return FORMAT_ERROR
    model.application_mode = mode
    return _restart_after(emulator, DONE)


@command(ENABLE_IC_SLEEP)
def enable_ic_sleep(model: KitModel, emulator, request: Request) -> Answer:
    """u8 slot: puts the slot's IC to sleep."""
    if len(request.payload) != 1 or request.payload[0] >= len(model.slots):
        return FORMAT_ERROR
    model.sleeping_slots.add(request.payload[0])
    return DONE


@command(SAVE_CONFIG)
def save_config(model: KitModel, emulator, request: Request) -> Answer:
    if request.payload:
        return FORMAT_ERROR
    model.saved_config = dict(model.config)
    return DONE


@command(LOAD_CONFIG)
def load_config(model: KitModel, emulator, request: Request) -> Answer:
    """Undoes unsaved changes."""
    if request.payload:
        return FORMAT_ERROR
    model.config = dict(model.saved_config)
    return DONE


@command(RESET_CONFIG)
def reset_config(model: KitModel, emulator, request: Request) -> Answer:
    """Erases the saved configuration; the kit restarts with the factory one."""
    if request.payload:
        return FORMAT_ERROR
    model.saved_config = {}
    return _restart_after(emulator, DONE)


@command(LIST_FILES)
def list_files(model: KitModel, emulator, request: Request) -> Answer:
    """One u16-counted name per file up to the end of the payload; no count."""
    if request.payload:
        return FORMAT_ERROR
    return Status.SUCCESS, b"".join(text(name) for name in model.files)


@command(GET_FIRMWARE_INFORMATION)
def get_firmware_information(model: KitModel, emulator, request: Request) -> Answer:
    if request.payload:
        return FORMAT_ERROR
    return Status.SUCCESS, model.firmware_info_payload()


@command(SWITCH_TO_BOOTLOADER_MODE)
def switch_to_bootloader(model: KitModel, emulator, request: Request) -> Answer:
    """The kit answers, then restarts into its bootloader, where it is not
    reachable over this link; a test's flash brings it back as configured."""
    if request.payload:
        return FORMAT_ERROR
    if model.firmware_version_after_bootloader is not None:
        model.firmware_version = model.firmware_version_after_bootloader
    if not model.returns_from_bootloader:
        emulator.refuse_connections()
    return _restart_after(emulator, DONE)


# --- IC registers -------------------------------------------------------------

FAMILY_KYR3160 = 1
FAMILY_KYR0482 = 2
FAMILY_KYR7350 = 3
FAMILY_UNKNOWN = 4

# The register addresses of each family's IC.
FAMILY_ADDRESSES: Dict[int, List[int]] = {
    FAMILY_KYR3160: list(range(0x00, 0x10)),
    FAMILY_KYR0482: [a for a in range(0x00, 0x2D) if a != 0x27],
    FAMILY_KYR7350: list(range(0x00, 0x20)),
}

# The family each product's ICs belong to; other products name none.
PRODUCT_FAMILIES = {6: FAMILY_KYR0482, 21: FAMILY_KYR0482, 24: FAMILY_KYR3160,
                    32: FAMILY_KYR7350, 35: FAMILY_KYR7350}


def ic_family(model: KitModel) -> int:
    if model.register_family is not None:
        return model.register_family
    return PRODUCT_FAMILIES.get(model.product_id, FAMILY_UNKNOWN)


def power_on_value(slot: int, address: int) -> int:
    """What register `address` of slot `slot` holds after a restart, unless persisted."""
    return (0x0101 * address + 0x1000 * slot + 0x0011) & 0xFFFF


def power_on_registers(model: KitModel) -> Dict[int, Dict[int, int]]:
    addresses = FAMILY_ADDRESSES.get(ic_family(model), [])
    registers = {}
    for slot in range(len(model.slots)):
        values = {address: power_on_value(slot, address) for address in addresses}
        for address, (value, mask) in model.persisted_registers.get(slot, {}).items():
            if address in values:
                values[address] = (values[address] & ~mask) | (value & mask)
        registers[slot] = values
    return registers


def _address_list(payload: bytes) -> Optional[List[int]]:
    """A u16 count then that many address bytes, exactly; None otherwise."""
    if len(payload) < 2:
        return None
    count = struct.unpack(">H", payload[:2])[0]
    if len(payload) != 2 + count:
        return None
    return list(payload[2:])


@command(READ_REGISTER)
def read_register(model: KitModel, emulator, request: Request) -> Answer:
    """u8 1, u8 slot, address list (count 0: all). The answer lists the
    registers asked for, in the order asked, leaving out addresses the IC lacks."""
    payload = request.payload
    addresses = _address_list(payload[2:])
    if len(payload) < 2 or payload[0] != 1 or addresses is None or payload[1] not in model.registers:
        return FORMAT_ERROR
    values = model.registers[payload[1]]
    wanted = [a for a in (addresses or sorted(values)) if a in values]
    answer = u8(ic_family(model)) + u8(0) + u16(len(wanted))
    return Status.SUCCESS, answer + b"".join(u8(a) + u16(values[a]) for a in wanted)


@command(SET_REGISTER)
def set_register(model: KitModel, emulator, request: Request) -> Answer:
    """u8 slot, u8 address, u16 value; answers one byte."""
    if len(request.payload) != 4:
        return FORMAT_ERROR
    slot, address, value = struct.unpack(">BBH", request.payload)
    if address not in model.registers.get(slot, {}):
        return FORMAT_ERROR
    model.registers[slot][address] = value
    return Status.SUCCESS, u8(0)


@command(SET_REGISTER_DEFAULT)
def set_register_default(model: KitModel, emulator, request: Request) -> Answer:
    """u8 slot, u8 address, u16 value, u16 mask; a mask of 0 forgets the address."""
    if len(request.payload) != 6:
        return FORMAT_ERROR
    slot, address, value, mask = struct.unpack(">BBHH", request.payload)
    if address not in model.registers.get(slot, {}):
        return FORMAT_ERROR
    persisted = model.persisted_registers.setdefault(slot, {})
    if mask:
        persisted[address] = (value, mask)
    else:
        persisted.pop(address, None)
    return DONE


@command(GET_REGISTER_DEFAULT)
def get_register_default(model: KitModel, emulator, request: Request) -> Answer:
    """u8 slot; answers a u16 count and (address, value, mask) in address order."""
    if len(request.payload) != 1 or request.payload[0] not in model.registers:
        return FORMAT_ERROR
    persisted = model.persisted_registers.get(request.payload[0], {})
    entries = b"".join(u8(a) + u16(v) + u16(m) for a, (v, m) in sorted(persisted.items()))
    return Status.SUCCESS, u16(len(persisted)) + entries


@command(SET_REGISTER_POLLING)
def set_register_polling(model: KitModel, emulator, request: Request) -> Answer:
    """u8 slot and an address list."""
    addresses = _address_list(request.payload[1:])
    if not request.payload or addresses is None or request.payload[0] not in model.registers:
        return FORMAT_ERROR
    model.polled_registers[request.payload[0]] = addresses
    return DONE


@command(RESET_IC_ERROR)
def reset_ic_error(model: KitModel, emulator, request: Request) -> Answer:
    """u8 slot; answers a boolean byte."""
    if len(request.payload) != 1 or request.payload[0] not in model.registers:
        return FORMAT_ERROR
    return Status.SUCCESS, u8(1)


# The feature modules register their commands and state hooks as they load;
# they import this module, so they come last.
import kit_features  # noqa: E402,F401
