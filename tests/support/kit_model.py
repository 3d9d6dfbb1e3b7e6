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

Commands that no function handles are answered with "command not supported".
"""

import functools
from typing import Callable, Dict, Optional, Tuple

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


class KitModel:
    """State of one emulated kit."""

    def __init__(self) -> None:
        self.reset()

    def reset(self) -> None:
        """Back to the power-on state; called at start and after every restart."""

    def handler(self, cmd_id: int) -> Optional[Callable[[object, Request], Answer]]:
        fn = _COMMANDS.get(cmd_id)
        return None if fn is None else functools.partial(fn, self)

    @staticmethod
    def command_ids():
        return sorted(_COMMANDS)


# An id that kitsh never sends, answered with the request's own payload; it
# lets the emulator's tests exercise the default-handler path.
ECHO_COMMAND_ID = 0x7F


@command(ECHO_COMMAND_ID)
def echo(model: KitModel, emulator, request: Request) -> Answer:
    return Status.SUCCESS, request.payload
