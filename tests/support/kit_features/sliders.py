"""The kit's sliders: their list, enable and haptics switches, force and
position reads, coefficients, force factor, steps, feedback waveform and the
switch of slider events. Events are pushed by tests with
`emulator.notify(SLIDER_EVENT, slider_event(...))` (or "notify 1 <hex>")."""

import struct

from kit_model import DONE, FORMAT_ERROR, KitModel, command, configurable, i32, on_init, on_reset, u16
from kit_protocol import Request, Status

SLIDER_GET_INFO = 0x3C
SLIDER_ENABLE_DISABLE = 0x3D
SLIDER_NOTIFICATIONS = 0x3E
SLIDER_ENABLE_DISABLE_HAPTIC = 0x3F
SLIDER_SET_HAPTIC_FEEDBACK = 0x40
SLIDER_GET_SENSOR_FORCE = 0x41
SLIDER_GET_POSITION = 0x42
SLIDER_GET_FORCE_MILLI_NEWTON = 0x43
SLIDER_SET_POSITION_CORRECTION_COEF = 0x44
SLIDER_SET_FORCE_FACTOR_COEF = 0x45
SLIDER_SET_AVG_FORCE_FACTOR = 0x46
SLIDER_SET_NUMBER_OF_STEPS = 0x47

# The notification id of a slider event.
SLIDER_EVENT = 1
SENSORS_PER_SLIDER = 4


def slider_event(slider_id: int, touched: bool, value: int) -> bytes:
    """The payload of a slider event."""
    return bytes([slider_id, 1 if touched else 0, value])


def sensor_force(slider: int, sensor: int, corrected: bool) -> int:
    """What a sensor reads unless a test set `slider_forces`: signed, and
    different for every slider, sensor and correction."""
    return -(1000 * slider + 10 * sensor + (1 if corrected else 2))


@on_init
def _identity(model: KitModel) -> None:
    # The six bytes the kit lists per slider; their meaning is the kit's.
    model.sliders = [[0, 1, 0, 4, 10, 0], [1, 0, 1, 4, 20, 1]]


configurable("sliders")


@on_reset
def _power_on(model: KitModel) -> None:
    # slider -> on, for the sliders switched since power-on (all start off).
    model.slider_enabled = {}
    model.slider_haptic = {}
    model.slider_notifications = False
    model.slider_feedback = {}
    model.slider_position_coefficients = {}
    model.slider_force_coefficients = {}
    model.slider_avg_force_factor = {}
    model.slider_steps = {}
    # Readings a test may set: (slider, sensor, corrected) -> force, (slider,
    # corrected) -> position, slider -> force in millinewtons.
    model.slider_forces = {}
    model.slider_positions = {}
    model.slider_force_mn = {}


def _slider(model: KitModel, payload: bytes, length: int):
    """The slider id of a request of exactly `length` bytes; None when the
    length is wrong or the kit has no such slider."""
    if len(payload) != length or payload[0] >= len(model.sliders):
        return None
    return payload[0]


@command(SLIDER_GET_INFO)
def get_info(model: KitModel, emulator, request: Request):
    if request.payload:
        return FORMAT_ERROR
    return Status.SUCCESS, u16(len(model.sliders)) + b"".join(bytes(s) for s in model.sliders)


def _switch(table_name: str):
    def handler(model: KitModel, emulator, request: Request):
        """u8 slider, bool on."""
        slider = _slider(model, request.payload, 2)
        if slider is None:
            return FORMAT_ERROR
        getattr(model, table_name)[slider] = request.payload[1] != 0
        return DONE
    return handler


command(SLIDER_ENABLE_DISABLE)(_switch("slider_enabled"))
command(SLIDER_ENABLE_DISABLE_HAPTIC)(_switch("slider_haptic"))


@command(SLIDER_NOTIFICATIONS)
def notifications(model: KitModel, emulator, request: Request):
    if len(request.payload) != 1:
        return FORMAT_ERROR
    model.slider_notifications = request.payload[0] != 0
    return DONE


@command(SLIDER_SET_HAPTIC_FEEDBACK)
def set_feedback(model: KitModel, emulator, request: Request):
    """u8 slider, then the synthesizer waveform: 0, 1, u16 count, bytes."""
    payload = request.payload
    if len(payload) < 5 or payload[0] >= len(model.sliders) or payload[1:3] != b"\x00\x01":
        return FORMAT_ERROR
    if len(payload) != 5 + struct.unpack(">H", payload[3:5])[0]:
        return FORMAT_ERROR
    model.slider_feedback[payload[0]] = payload[5:]
    return DONE


@command(SLIDER_GET_SENSOR_FORCE)
def get_sensor_force(model: KitModel, emulator, request: Request):
    """u8 slider, u8 sensor, bool corrected; answers an i32."""
    slider = _slider(model, request.payload, 3)
    if slider is None or request.payload[1] >= SENSORS_PER_SLIDER:
        return FORMAT_ERROR
    key = (slider, request.payload[1], request.payload[2] != 0)
    return Status.SUCCESS, i32(model.slider_forces.get(key, sensor_force(*key)))


@command(SLIDER_GET_POSITION)
def get_position(model: KitModel, emulator, request: Request):
    """u8 slider, bool corrected; answers an i16."""
    slider = _slider(model, request.payload, 2)
    if slider is None:
        return FORMAT_ERROR
    position = model.slider_positions.get((slider, request.payload[1] != 0), -5 - slider)
    return Status.SUCCESS, struct.pack(">h", position)


@command(SLIDER_GET_FORCE_MILLI_NEWTON)
def get_force_milli_newton(model: KitModel, emulator, request: Request):
    """u8 slider; answers an i32."""
    slider = _slider(model, request.payload, 1)
    if slider is None:
        return FORMAT_ERROR
    return Status.SUCCESS, i32(model.slider_force_mn.get(slider, -250 * (slider + 1)))


def _coefficients(table_name: str):
    def handler(model: KitModel, emulator, request: Request):
        """u8 slider, u16 count, count times i32."""
        payload = request.payload
        if len(payload) < 3 or payload[0] >= len(model.sliders):
            return FORMAT_ERROR
        count = struct.unpack(">H", payload[1:3])[0]
        if len(payload) != 3 + 4 * count:
            return FORMAT_ERROR
        getattr(model, table_name)[payload[0]] = list(struct.unpack(f">{count}i", payload[3:]))
        return DONE
    return handler


command(SLIDER_SET_POSITION_CORRECTION_COEF)(_coefficients("slider_position_coefficients"))
command(SLIDER_SET_FORCE_FACTOR_COEF)(_coefficients("slider_force_coefficients"))


@command(SLIDER_SET_AVG_FORCE_FACTOR)
def set_avg_force_factor(model: KitModel, emulator, request: Request):
    """u8 slider, u16 factor."""
    slider = _slider(model, request.payload, 3)
    if slider is None:
        return FORMAT_ERROR
    model.slider_avg_force_factor[slider] = struct.unpack(">H", request.payload[1:])[0]
    return DONE


@command(SLIDER_SET_NUMBER_OF_STEPS)
def set_number_of_steps(model: KitModel, emulator, request: Request):
    """u8 slider, u8 steps."""
    slider = _slider(model, request.payload, 2)
    if slider is None:
        return FORMAT_ERROR
    model.slider_steps[slider] = request.payload[1]
    return DONE
