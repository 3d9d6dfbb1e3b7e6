"""The HTOL test bench: driver initialisation, results, temperature, IC states
and IC reset, as a kit running HTOL firmware answers them.

Identity (kept across restarts, settable with `configure`):
- `htol_ics`: the bench's ICs, index -> [esn, error]; an IC with an error
  text does not come up (init reports it inactive, reset fails).
- `htol_temperature`: thousandths of a degree Celsius.
- `htol_failing_positions`: positions of a set-state request whose state the
  kit reports as not set.

State (back at power-on): `htol_initialised`, the indexes whose driver came
up; `htol_set_states`, the fields of every set-state request taken, in order;
`htol_results`, index -> the result `getResult` reports (see `HtolResult`).
"""

import struct
from dataclasses import dataclass, field
from typing import List, Optional, Tuple

from kit_model import FORMAT_ERROR, Answer, KitModel, command, configurable, i32, on_init, on_reset, text, u8, u16
from kit_protocol import Request, Status

HTOL_DRIVER_INIT = 0x64
HTOL_IC_RESET = 0x66
HTOL_GET_RESULT = 0x67
HTOL_TEMPERATURE = 0x68
HTOL_SET_STATE = 0x69

# The fixed part of a set-state request, before the states.
SET_STATE_HEAD = struct.Struct(">iIHIIIIH")


@dataclass
class HtolResult:
    ic_status: int
    interrupt_status: int
    play_time: int
    data_offset_mv: int
    samples: List[Tuple[int, int]] = field(default_factory=list)  # (value, time delta in µs)
    sensing_time: int = 0

    def payload(self) -> bytes:
        head = struct.pack(">HHHiH", self.ic_status, self.interrupt_status, self.play_time, self.data_offset_mv,
                           len(self.samples))
        body = b"".join(struct.pack(">hH", value, delta) for value, delta in self.samples)
        return head + body + u16(self.sensing_time)


def default_result(index: int) -> HtolResult:
    """What an IC reports before a test set anything else: a few samples,
    some of them negative, and a negative offset."""
    return HtolResult(0x0100 + index, 0x8000 | index, 200 + index, -100 - index,
                      [(-200, 10), (1500 + index, 20), (-32768, 65535)], 300 + index)


@on_init
def _htol_identity(model: KitModel) -> None:
    model.htol_ics = {0: ["ESN-A0", ""], 1: ["ESN-B1", ""], 2: ["", "Driver not responding"]}
    model.htol_temperature = 23500
    model.htol_failing_positions = []


@on_reset
def _htol_power_on(model: KitModel) -> None:
    model.htol_initialised = set()
    model.htol_set_states = []
    model.htol_results = {index: default_result(index) for index in model.htol_ics}


configurable("htol_ics", "htol_temperature", "htol_failing_positions")


def _ics(model: KitModel) -> dict:
    # Indexes arrive as texts when configured through JSON.
    return {int(index): value for index, value in model.htol_ics.items()}


@command(HTOL_DRIVER_INIT)
def driver_init(model: KitModel, emulator, request: Request) -> Answer:
    """Empty: every IC; else a u16 count and that many indexes. One entry per
    IC asked for, in the order asked: index, active, ESN, and for an IC that
    did not come up its error text."""
    ics = _ics(model)
    payload = request.payload
    if not payload:
        indexes = sorted(ics)
    elif len(payload) >= 2 and len(payload) == 2 + struct.unpack(">H", payload[:2])[0]:
        indexes = list(payload[2:])
    else:
        return FORMAT_ERROR
    answer = u16(len(indexes))
    for index in indexes:
        esn, error = ics.get(index, ["", f"No IC at index {index}"])
        active = not error
        if active:
            model.htol_initialised.add(index)
        answer += u8(index) + u8(1 if active else 0) + text(esn) + (b"" if active else text(error))
    return Status.SUCCESS, answer


@command(HTOL_GET_RESULT)
def get_result(model: KitModel, emulator, request: Request) -> Answer:
    """u8 index of an IC the bench has."""
    if len(request.payload) != 1 or request.payload[0] not in model.htol_results:
        return FORMAT_ERROR
    return Status.SUCCESS, model.htol_results[request.payload[0]].payload()


@command(HTOL_TEMPERATURE)
def temperature(model: KitModel, emulator, request: Request) -> Answer:
    if request.payload:
        return FORMAT_ERROR
    return Status.SUCCESS, i32(model.htol_temperature)


def parse_set_state(payload: bytes) -> Optional[dict]:
    """The fields of a set-state request, or None when it is malformed."""
    if len(payload) < SET_STATE_HEAD.size:
        return None
    v_amp, frequency, samples, timeout, sense, play, idle, count = SET_STATE_HEAD.unpack_from(payload)
    states = list(payload[SET_STATE_HEAD.size:])
    if len(states) != count:
        return None
    return {"v_amp": v_amp, "frequency": frequency, "samples": samples, "timeout": timeout, "sense_time": sense,
            "play_time": play, "idle_time": idle, "states": states}


@command(HTOL_SET_STATE)
def set_state(model: KitModel, emulator, request: Request) -> Answer:
    """Amplitude, frequency, samples, timeout, three times, the states; one
    flag per state."""
    fields = parse_set_state(request.payload)
    if fields is None or any(state > 3 for state in fields["states"]):
        return FORMAT_ERROR
    model.htol_set_states.append(fields)
    flags = [position not in model.htol_failing_positions for position in range(len(fields["states"]))]
    return Status.SUCCESS, u16(len(flags)) + bytes(1 if flag else 0 for flag in flags)


@command(HTOL_IC_RESET)
def ic_reset(model: KitModel, emulator, request: Request) -> Answer:
    """u16 IC number; whether the IC came up again."""
    if len(request.payload) != 2:
        return FORMAT_ERROR
    number = struct.unpack(">H", request.payload)[0]
    esn_error = _ics(model).get(number)
    return Status.SUCCESS, u8(1 if esn_error is not None and not esn_error[1] else 0)
