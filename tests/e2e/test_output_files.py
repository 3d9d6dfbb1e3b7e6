"""Commands that append their output to a file (-f) against the emulated
kit: a write the file refuses fails the command instead of passing for
success."""

import unittest

from kitsh_e2e import command_results as results, run_with_kit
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


if __name__ == "__main__":
    unittest.main()
