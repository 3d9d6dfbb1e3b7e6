"""The switches of the kit's event reports: force readings, waveform ends and
realtime button sensing. Tests push the reports themselves with `notify`."""

from kit_model import DONE, FORMAT_ERROR, Answer, KitModel, Request, command, on_reset

FORCE_MONITOR_ENABLE = 0x89
ENABLE_DISABLE_WAVEFORM_DONE_MONITOR = 0x8A
ENABLE_DISABLE_REALTIME_SENSOR = 0x48

# The notification ids of the reports.
EVENT_FORCE_DATA = 3
EVENT_WAVEFORM_DONE = 4
EVENT_SENSING_DATA = 5


@on_reset
def _monitors_power_on(model: KitModel) -> None:
    # (slot, channel) -> on; every report is off at power-on.
    model.force_monitors = {}
    model.waveform_done_monitor = False
    model.realtime_sensor = (False, False)


@command(FORCE_MONITOR_ENABLE)
def force_monitor_enable(model: KitModel, emulator, request: Request) -> Answer:
    """u8 slot, u8 channel, bool on."""
    if len(request.payload) != 3:
        return FORMAT_ERROR
    slot, channel, on = request.payload
    model.force_monitors[(slot, channel)] = on != 0
    return DONE


@command(ENABLE_DISABLE_WAVEFORM_DONE_MONITOR)
def waveform_done_monitor(model: KitModel, emulator, request: Request) -> Answer:
    """bool on."""
    if len(request.payload) != 1:
        return FORMAT_ERROR
    model.waveform_done_monitor = request.payload[0] != 0
    return DONE


@command(ENABLE_DISABLE_REALTIME_SENSOR)
def realtime_sensor(model: KitModel, emulator, request: Request) -> Answer:
    """Two bools, kept as given."""
    if len(request.payload) != 2:
        return FORMAT_ERROR
    model.realtime_sensor = (request.payload[0] != 0, request.payload[1] != 0)
    return DONE
