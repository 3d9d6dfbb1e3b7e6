"""Commands that append their output to a file (-f) against the emulated
kit: a write the file refuses fails the command instead of passing for
success, and leaves the file as it was."""

import json
import os
import tempfile
import unittest

from kitsh_e2e import command_results as results, kit_args, kitsh_bin, run_kitsh, run_with_kit
from kit_emulator import KitEmulator

# Opens like any file, and refuses every write as a full disk does.
FULL_DISK = "/dev/full"


class OutputFileTest(unittest.TestCase):
    def test_a_full_disk_fails_the_command(self):
        lines = [
            f"gpio status --json -f {FULL_DISK}",
            f"ram read 0 -l 4 --json -f {FULL_DISK}",
            f"register read 0 -r 5 -f {FULL_DISK}",
        ]
        with KitEmulator() as emu:
            run = run_with_kit(emu, lines)
        outputs = results(run)
        self.assertEqual([ok for _, ok in outputs], [False] * len(lines), run.stdout)
        for line, (output, _) in zip(lines, outputs):
            # register read shows its table on screen as well.
            self.assertTrue(output.endswith(f"Cannot write to the file [{FULL_DISK}]\n"), (line, output))
        self.assertEqual(run.errors, len(lines), run.stdout)

    def test_a_file_that_cannot_take_the_whole_document_is_left_as_it_was(self):
        # kitsh's files may not grow beyond 512 bytes (one block), and a write
        # past that is refused instead of ending kitsh, as on a full disk.
        limited = 'ulimit -f 1 && trap "" XFSZ && exec "$0" "$@"'
        with tempfile.TemporaryDirectory() as folder:
            log, new = os.path.join(folder, "log.json"), os.path.join(folder, "new.json")
            lines = [
                f"ram read 0 -l 4 --json -f {log}",
                # The whole RAM: kilobytes of JSON.
                f"ram read 0 --json -f {log}",
                # All 32 registers of the slot: over a kilobyte of rows.
                f"register read 0 -f {log}",
                f"ram read 0 --json-pretty -f {new}",
            ]
            with KitEmulator() as emu:
                script = "".join(line + "\n" for line in lines)
                run = run_kitsh(script, ("-c", limited, kitsh_bin(), *kit_args(emu)), program="/bin/sh")
            outputs = results(run)
            self.assertEqual([ok for _, ok in outputs], [True, False, False, False], run.stdout)
            _, ram_output, register_output, new_output = [output for output, _ in outputs]
            self.assertEqual([ram_output, new_output],
                             [f"Cannot write to the file [{log}]\n", f"Cannot write to the file [{new}]\n"])
            # register read shows its table on screen as well.
            self.assertTrue(register_output.endswith(f"Cannot write to the file [{log}]\n"), register_output)
            with open(log, encoding="utf-8") as f:
                self.assertEqual(json.loads(f.read()), {"ram data": {"0": {"address": "0x0000", "value": "0x00"},
                                                                     "1": {"address": "0x0001", "value": "0x00"}}})
            self.assertFalse(os.path.exists(new))


if __name__ == "__main__":
    unittest.main()
