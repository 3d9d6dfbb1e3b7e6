"""The program's command loop over a pipe, without a kit, and one command a
line against the emulated kit."""

import os
import tempfile
import unittest

from kitsh_e2e import ERROR_LINE, SUCCESS_LINE, command_results, kit_args, run_kitsh, run_with_kit
from kit_emulator import KitEmulator
from kit_model import GET_DEVKIT_INFO

USAGE_HINT = "Run with --help or --list-commands for more information.\n"


class CommandLoopTest(unittest.TestCase):
    def test_exit_word_ends_the_session(self):
        # Nothing after the exit word is read.
        run = run_kitsh("help\nQuit\nnonsense\n")
        self.assertEqual(run.status, 0, run.stdout)
        self.assertEqual(run.successes, 1, run.stdout)
        self.assertEqual(run.errors, 0, run.stdout)
        self.assertIn("Also print subcommands details", run.stdout)
        self.assertNotIn("nonsense", run.stdout)

    def test_end_of_input_ends_the_session_and_failures_keep_status_zero(self):
        # The last line has no newline; skipped lines count nothing.
        run = run_kitsh("nonsense\n\n# comment\n   \nnonsense")
        self.assertEqual(run.status, 0, run.stdout)
        self.assertEqual(run.successes, 1, run.stdout)
        self.assertEqual(run.errors, 2, run.stdout)
        self.assertIn("The following argument was not expected: nonsense", run.stdout)

    def test_empty_input(self):
        run = run_kitsh("")
        self.assertEqual(run.status, 0, run.stdout)
        self.assertEqual(run.successes + run.errors, 0, run.stdout)
        self.assertIn("> ", run.stdout)


def script_results(stdout: str):
    """(output, succeeded) of each line of a script run, as command_results
    gives them for the prompt: what follows the line's echoed header."""
    found = []
    for block in stdout.split("Script CMD [")[1:]:
        output = block.split("#" * 78 + "\n", 1)[1].removeprefix("\n")
        output, _, verdict = output.rpartition("[CLI CMD]: ")
        found.append((output, verdict.startswith("SUCCESS")))
    return found


class OneCommandPerLineTest(unittest.TestCase):
    """A line is one command, which runs only once the whole line is accepted."""

    # A line whose words after a complete command are refused runs nothing:
    # (line, what the parser says of the words nobody takes).
    REFUSED = [
        ("mode show # then config reset", "The following arguments were not expected: reset config then #"),
        ("mode show # config save", "The following arguments were not expected: save config #"),
        ("register write 0 --reg 1 -v 2 mode show --bogus",
         "The following arguments were not expected: --bogus show mode"),
        ("dk status config reset", "The following arguments were not expected: reset config"),
        ("log-level info log-level", "The following argument was not expected: log-level"),
        ("config save dk reset", "The following arguments were not expected: reset dk"),
        ("Mode Show CONFIG RESET", "The following arguments were not expected: RESET CONFIG"),
        # The second command would be refused for its own missing value.
        ("config save register write 0 --reg 1",
         "The following arguments were not expected: 1 --reg 0 write register"),
    ]

    # Every word after `shell` is the shell's, command words and '#' included.
    SHELL = [
        ("shell echo dk status config reset", "dk status config reset\n"),
        ("shell echo fw mode show # config save", "fw mode show\n"),
    ]

    def run_line(self, emu: KitEmulator, line: str, as_script: bool):
        """Runs the line at the prompt or as a fail-fast script; returns the
        run, the line's (output, succeeded) and the ids of the requests the
        kit received."""
        emu.clear_requests()
        if as_script:
            with tempfile.TemporaryDirectory() as folder:
                script = os.path.join(folder, "line.kitsh")
                with open(script, "w", encoding="utf-8") as f:
                    f.write(line + "\n")
                run = run_kitsh("", (*kit_args(emu), "-f", script))
            lines = script_results(run.stdout)
        else:
            run = run_with_kit(emu, [line])
            lines = command_results(run)
        return run, lines, [r.cmd_id for r in emu.requests()]

    def test_a_refused_line_runs_nothing_and_sends_nothing(self):
        with KitEmulator() as emu:
            for line, refusal in self.REFUSED:
                for as_script, status in ((False, 0), (True, 109)):
                    with self.subTest(line=line, script=as_script):
                        run, lines, sent = self.run_line(emu, line, as_script)
                        self.assertEqual(run.status, status, run.stdout)
                        self.assertEqual(lines, [(refusal + "\n" + USAGE_HINT, False)], run.stdout)
                        self.assertEqual(run.count(ERROR_LINE), 1, run.stdout)
                        self.assertEqual(sent, [GET_DEVKIT_INFO], run.stdout)  # the start-up's question only

    def test_every_word_after_shell_is_the_shells(self):
        with KitEmulator() as emu:
            for line, printed in self.SHELL:
                for as_script in (False, True):
                    with self.subTest(line=line, script=as_script):
                        run, lines, sent = self.run_line(emu, line, as_script)
                        self.assertEqual(run.status, 0, run.stdout)
                        # The shell's output, then the line ends of the capture and of the command.
                        self.assertEqual(lines, [(printed + "\n\n", True)], run.stdout)
                        self.assertEqual(run.count(SUCCESS_LINE), 1, run.stdout)
                        self.assertEqual(sent, [GET_DEVKIT_INFO], run.stdout)


if __name__ == "__main__":
    unittest.main()
