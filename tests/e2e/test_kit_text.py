"""Text that the kit sends, written by every text output that shows it: its
control characters appear escaped, never raw, and JSON keeps the text as sent
(with its own escapes, which leave DEL and C1 characters as they are)."""

import json
import os
import re
import shutil
import tempfile
import unittest

from kitsh_e2e import command_results as results, run_with_kit
from kit_emulator import KitEmulator

# Anything a terminal could act on; the program's own text uses only line
# feeds and tabs.
RAW_CONTROL = re.compile("[\x00-\x08\x0b-\x1f\x7f-\x9f]")

FIRMWARE_VERSION = "1.4\x1b]0;t\x07\r"
SHOWN_VERSION = "1.4\\x1b]0;t\\x07\\x0d"
IMAGE = "BOARD_PCB_581_DEVKIT$2.0.0.hex"  # the emulated kit's board


class KitTextTest(unittest.TestCase):
    def test_every_text_output_escapes_kit_text(self):
        workdir = tempfile.mkdtemp(prefix="kitsh-text-")
        self.addCleanup(shutil.rmtree, workdir, True)
        with open(os.path.join(workdir, IMAGE), "w") as image:
            image.write(":00000001FF\n")
        with KitEmulator() as emu:
            emu.model.configure({
                "slots": [["A\x1b\nB", True, 0x7350, 2], ["B\u009b", False, 0, 2]],
                "firmware_version": FIRMWARE_VERSION,
                "files": ["a\x1b[31mred\n.wav", "\x7fdel.txt"],
                "build_host": "host\tname",
                "build_time": "\x1b[8m2024\n",
                "buttons": [[0, "Power\nOff\x1b[5m", True, 0, 0x01]],
            })
            emu.model.htol_ics = {0: ["ESN\x1b[1m\n", ""], 1: ["", "lost\rIC 9\n"]}
            # Without a flashing tool next to the program, the flash stops
            # before the kit is touched, naming the kit's version.
            run = run_with_kit(emu, ["dk info", "fw show", "file list", "htol init", "button list",
                                     f"fw flash {IMAGE}", "fw show --json", "file list --json"], cwd=workdir)
        outputs = [output for output, _ in results(run)]
        self.assertEqual([ok for _, ok in results(run)], [True] * 5 + [False] + [True] * 2, run.stdout)
        info, firmware, files, htol, buttons, flash, firmware_json, files_json = outputs
        for output in (info, firmware, files, htol, buttons, flash):
            self.assertIsNone(RAW_CONTROL.search(output), repr(output))
        self.assertIn("Version : \t" + SHOWN_VERSION + "\n", info)
        for shown in ("A\\x1b\\x0aB", "B\\u009b"):
            self.assertIn(shown, info)
        for shown in (SHOWN_VERSION, "host\\x09name", "\\x1b[8m2024\\x0a"):
            self.assertIn(shown, firmware)
        for shown in ("/a\\x1b[31mred\\x0a.wav", "/\\x7fdel.txt"):
            self.assertIn(shown, files)
        for shown in ("ESN\\x1b[1m\\x0a", "lost\\x0dIC 9\\x0a"):
            self.assertIn(shown, htol)
        self.assertIn("Power\\x0aOff\\x1b[5m", buttons)
        self.assertIn("is still [" + SHOWN_VERSION + "]", flash)
        # Every table line is as wide as its frame.
        for table in (info, firmware, files, htol, buttons):
            framed = [line for line in table.splitlines() if line.startswith("|")]
            self.assertEqual(len({len(line) for line in framed}), 1, table)

        firmware_info = json.loads(firmware_json)
        self.assertEqual((firmware_info["Version"], firmware_info["Build Machine Hostname"]),
                         (FIRMWARE_VERSION, "host\tname"))
        self.assertEqual([f["name"] for f in json.loads(files_json)["files"]], ["a\x1b[31mred\n.wav", "\x7fdel.txt"])


if __name__ == "__main__":
    unittest.main()
