"""Command output under a flood of notifications: after every answer the kit
keeps sending notifications until the next request, so kitsh prints them from
its receive thread while the command prints its result. Command output reaches
standard output in whole lines, so a notification block lands between lines,
never inside one (nor inside a JSON document or a table), and every block
stays whole."""

import json
import os
import re
import tempfile
import threading
import unittest

from kitsh_e2e import PRODUCT, kit_args, run_kitsh, run_with_kit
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


# Lines written in several pieces (around a request, or piece by piece), as
# text and as JSON, and the script's own header.
LINE_COMMANDS = [
    "htol get-temp",
    "htol get-temp --json",
    "htol get-temp --json-pretty",
    "mode show",
    "mode show --json",
    "fifo get-depth 0",
    "dk connect -f -t 127.0.0.1 -p {port}",
]
LINE_ROUNDS = 25
BACKGROUND_FLOODERS = 2
BACKGROUND_BURST = 20
# Notifications a second from each background flooder: together about what a
# kit sends at full speed on its 115200-baud serial link (an IC error is a
# 16-byte frame). A flood the program cannot keep up with would only grow a
# backlog that the next answer waits behind until its request times out.
BACKGROUND_RATE = 360
PRETTY_TEMPERATURE = '{\n  "temperature" : 25.375\n}\n'


def whole_lines(port: int):
    """Each line the script must print whole, with the number of times."""
    connected = f"DevKit [{PRODUCT}] connected @ [Tcp remote: 127.0.0.1:{port}]"
    expected = {
        "Temperature: 25.375 deg C": 1,
        '{"temperature":25.375}': 1,
        '  "temperature" : 25.375': 1,
        "Current mode: [Haptic]": 1,
        '{"mode":"Haptic"}': 1,
        "FIFO depth: 64": 1,
        connected: 1,
        "#" * 78: 2 * len(LINE_COMMANDS),
    }
    counts = {line: count * LINE_ROUNDS for line, count in expected.items()}
    counts[connected] += 1  # at start-up
    for index in range(len(LINE_COMMANDS) * LINE_ROUNDS):
        command = LINE_COMMANDS[index % len(LINE_COMMANDS)].replace("{port}", str(port))
        counts[f"Script CMD [{index + 1}] > {command}"] = 1
    return counts


class WholeLinesTest(unittest.TestCase):
    """A script under a flood from the kit's answers and from two more
    threads, paced as a kit would send: every line of command output is whole, every block starts a
    line, and without the blocks the output is that of a quiet run."""

    def run_script(self, emu: KitEmulator, path: str) -> str:
        run = run_kitsh("", (*kit_args(emu), "-f", path))
        self.assertEqual(run.status, 0, run.stdout)
        return run.stdout

    def run_flooded_script(self, emu: KitEmulator, path: str) -> str:
        emu.flood_after_answers(IC_ERROR, FLOOD, IC_ERROR_PAYLOAD)
        done = threading.Event()

        def flood_until_done():
            while not done.is_set():
                emu.flood(IC_ERROR, BACKGROUND_BURST, IC_ERROR_PAYLOAD)  # none between two connections
                done.wait(BACKGROUND_BURST / BACKGROUND_RATE)

        flooders = [threading.Thread(target=flood_until_done, daemon=True) for _ in range(BACKGROUND_FLOODERS)]
        for flooder in flooders:
            flooder.start()
        try:
            return self.run_script(emu, path)
        finally:
            done.set()
            for flooder in flooders:
                flooder.join()
            emu.flood_after_answers(IC_ERROR, 0)

    def test_lines_stay_whole(self):
        with KitEmulator() as emu, tempfile.TemporaryDirectory() as folder:
            emu.model.htol_temperature = 25375
            path = os.path.join(folder, "lines.kitsh")
            with open(path, "w", encoding="utf-8") as script:
                script.write("".join(line.replace("{port}", str(emu.port)) + "\n"
                                     for line in LINE_COMMANDS * LINE_ROUNDS))
            quiet = self.run_script(emu, path)
            flooded = self.run_flooded_script(emu, path)

        expected = whole_lines(emu.port)
        quiet_lines = quiet.split("\n")
        self.assertEqual({line: quiet_lines.count(line) for line in expected}, expected, quiet)

        self.assertGreater(flooded.count(BLOCK), 0, "the flood reached kitsh")
        marked = flooded.replace(BLOCK, MARK)
        for piece in BLOCK_PIECES:
            self.assertNotIn(piece, marked, "a notification block is not whole")
        # A block that starts a line leaves its mark at the start of the next
        # one; a mark anywhere else is a block inside a line.
        split = [line for line in marked.split("\n") if MARK in line.lstrip(MARK)]
        self.assertEqual(len(split), 0, f"{len(split)} lines split by a notification block, such as:\n" +
                         "\n".join(re.sub(f"{MARK}+", "<blocks>", line.lstrip(MARK)) for line in split[:5]))
        lines = [line.lstrip(MARK) for line in marked.split("\n")]
        self.assertEqual({line: lines.count(line) for line in expected}, expected)
        self.assertEqual(marked.count(PRETTY_TEMPERATURE), LINE_ROUNDS, "indented documents stay whole")
        self.assertEqual(marked.replace(MARK, ""), quiet, "the output without the blocks is that of a quiet run")


if __name__ == "__main__":
    unittest.main()
