"""Command output under a flood of notifications: after every answer the kit
keeps sending notifications until the next request, so kitsh prints them from
its receive thread while the command prints its result. A JSON document or a
table is written whole, so a notification block lands before or after it,
never inside, and every block stays whole."""

import json
import re
import unittest

from kitsh_e2e import run_with_kit
from kit_emulator import KitEmulator
from kit_features.htol import HtolResult

IC_ERROR = 2
IC_ERROR_PAYLOAD = bytes([0x01, 0x00, 0x03, 0x00, 0x02])
BLOCK = ("*** Notification received ***\n"
         "Notification ID: EventId_IcError\n"
         "Notification payload: Slot ID: 1\n"
         "Error: SHORT_CIRCUIT, State: ACTIVE\n"
         "*****************************\n")
BLOCK_PIECES = ("*** Notification received ***", "Notification ID:", "Notification payload:", "Slot ID:",
                "SHORT_CIRCUIT", "*" * 29)
# Stands for a whole block in the output; it cannot occur in a document or a table.
MARK = "\x00"

FLOOD = 300  # notifications after an answer, at most
ROUNDS = 6

# Documents of many tokens, each of which was once a write of its own; tables
# and lists whose rows were once written apart from their header.
COMMANDS = [
    "button list --json",
    "htol getResult -i 0 --json",
    "ram read 0 -a 0 -l 256 --json",
    "button list --json-pretty",
    "htol getResult -i 0 --json-pretty",
    "ram read 0 -a 0 -l 128 --json-pretty",
    "button list",
    "ram read 0 -a 0 -l 64",
    "gpio status",
    "mode list",
]


def prepared_kit() -> KitEmulator:
    emu = KitEmulator()
    emu.model.configure({"buttons": [[i, f"Button {i}", i % 2 == 0, i % 4, i] for i in range(24)]})
    emu.model.htol_results[0] = HtolResult(1, 2, 3, -4, [(i - 100, i) for i in range(200)], 5)
    return emu


def results(stdout: str):
    """(output, succeeded) of each command line, with every whole notification
    block replaced by MARK. Blocks may also land inside the prompt, which is
    written in two pieces."""
    found = []
    for chunk in re.split(f"(?m)^{MARK}*>{MARK}* ", stdout.replace(BLOCK, MARK))[1:]:
        output, marker, verdict = chunk.rpartition("[CLI CMD]: ")
        if marker:
            found.append((output, verdict.startswith("SUCCESS")))
    return found


class NotificationFloodTest(unittest.TestCase):
    def run_commands(self, flood: bool):
        with prepared_kit() as emu:
            if flood:
                emu.flood_after_answers(IC_ERROR, FLOOD, IC_ERROR_PAYLOAD)
            run = run_with_kit(emu, COMMANDS * ROUNDS)
        outputs = results(run.stdout)
        self.assertEqual([ok for _, ok in outputs], [True] * len(COMMANDS) * ROUNDS, run.stdout)
        return run.stdout, [output for output, _ in outputs]

    def test_documents_and_tables_stay_whole(self):
        _, quiet = self.run_commands(flood=False)
        expected = [output.strip("\n") for output in quiet[:len(COMMANDS)]]
        for command, output in zip(COMMANDS, expected):
            if "--json" in command:
                json.loads(output)

        stdout, flooded = self.run_commands(flood=True)
        self.assertGreater(stdout.count(BLOCK), 0, "the flood reached kitsh")
        # Every block is whole: nothing of one is left once the whole ones are gone.
        rest = stdout.replace(BLOCK, MARK)
        for piece in BLOCK_PIECES:
            self.assertNotIn(piece, rest)

        split = []
        for index, output in enumerate(flooded):
            command = COMMANDS[index % len(COMMANDS)]
            # Blocks may come before and after the result, not inside it.
            result = output.strip(MARK + "\n")
            if result != expected[index % len(COMMANDS)]:
                split.append((command, result))
            elif "--json" in command:
                json.loads(result)
        self.assertEqual([command for command, _ in split], [],
                         f"{len(split)} of {len(flooded)} results split by a notification block, the first:\n" +
                         (repr(split[0][1][:3000]) if split else ""))


if __name__ == "__main__":
    unittest.main()
