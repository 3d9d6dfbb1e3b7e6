"""The kit's GPIO pins: their levels, read with one command."""

from kit_model import FORMAT_ERROR, Answer, KitModel, Request, Status, command, configurable, on_init, u16, u8

GET_GPIO_STATUS = 0x8C


@on_init
def _gpio_identity(model: KitModel) -> None:
    # The pins as the kit reports them: (pin, level byte) pairs in report
    # order; a test may set repeats and any level byte.
    model.gpio_pins = [(0, 0), (1, 1), (2, 0), (3, 1)]


configurable("gpio_pins")


@command(GET_GPIO_STATUS)
def get_gpio_status(model: KitModel, emulator, request: Request) -> Answer:
    """u16 count, then count (u8 pin, u8 level) pairs."""
    if request.payload:
        return FORMAT_ERROR
    pins = [(int(pin), int(level)) for pin, level in model.gpio_pins]
    return Status.SUCCESS, u16(len(pins)) + b"".join(u8(pin) + u8(level) for pin, level in pins)
