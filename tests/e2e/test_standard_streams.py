"""The program with closed or failing standard streams, against the emulated
kit: a closed stream never lends its number to the kit's link (the kit gets
frames only and the requests of a normal run), a closed input is the end of
input, also to a shell line's command, input that cannot be read fails the
run, and output that cannot be written is reported once on standard error
and fails a run that succeeded; a run that failed keeps its own status."""

import dataclasses
import errno
import os
import signal
import subprocess
import tempfile
import unittest
from typing import Optional, Sequence, Tuple

from kitsh_e2e import CANNOT_WRITE, DEFAULT_TIMEOUT, KitshRun, closed_pipe, kit_args, kitsh_bin
from kit_emulator import KitEmulator

# Debug records go to standard output too; the shell line's child writes to
# the standard error it inherits. Requests follow the shell line, so the kit
# has read what it wrote before the program ends.
SCRIPT = [
    "log-level debug",
    "dk info",
    "shell 'echo from the shell >&2'",
    "mode show",
    "gpio status",
]

NO_SPACE = CANNOT_WRITE + os.strerror(errno.ENOSPC) + "\n"
BROKEN_PIPE = CANNOT_WRITE + os.strerror(errno.EPIPE) + "\n"
CANNOT_READ = "kitsh: cannot read standard input: "
IS_A_DIRECTORY = CANNOT_READ + os.strerror(errno.EISDIR) + "\n"


def run_redirected(args: Sequence[str], redirection: str = "", stdout=subprocess.PIPE,
                   sigpipe_ignored: bool = False) -> KitshRun:
    """Runs kitsh with `args` as a shell user would with `redirection` after
    them (such as `>&-`); its standard input is empty unless redirected."""
    proc = subprocess.run(["/bin/sh", "-c", f'exec "$@" {redirection}', "sh", kitsh_bin(), *args],
                          stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE, text=True,
                          timeout=DEFAULT_TIMEOUT, restore_signals=not sigpipe_ignored, check=False)
    return KitshRun(proc.returncode, proc.stdout or "", proc.stderr or "")


def requests_seen(kit: KitEmulator):
    return [(request.cmd_id, request.payload) for request in kit.requests()]


@dataclasses.dataclass(frozen=True)
class Program:
    """What a case runs, and how a normal run of it ends."""
    script: Optional[Tuple[str, ...]]  # lines run with -f; None: the commands of standard input
    options: Optional[Tuple[str, ...]] = None  # in place of the kit's address, which connects
    status: int = 0


KIT_SCRIPT = Program(tuple(SCRIPT))
KIT_INPUT = Program(None)
FAILING_SHELL = Program(("shell 'exit 3'",), status=3)
NO_KIT = Program(("dk info",), options=("-d",), status=52)
HELP = Program(None, options=("--help",))
# What the shell line's command reads of its input is shown on standard output.
READS_INPUT = Program(("shell 'cat; echo status=$?'",))


@dataclasses.dataclass
class Case:
    name: str
    redirection: str
    program: Program = KIT_SCRIPT
    status: int = 0
    reported: Optional[str] = None  # the line standard error shows once
    shown: Optional[str] = None  # a line standard output shows
    stdout_closed_pipe: bool = False  # standard output is a pipe with no reader, SIGPIPE ignored


CASES = [
    Case("standard output closed", ">&-"),
    Case("standard error closed", "2>&-"),
    Case("both closed", ">&- 2>&-"),
    Case("standard input closed", "<&-", KIT_INPUT),
    Case("standard output full", ">/dev/full", status=255, reported=NO_SPACE),
    Case("standard output a broken pipe", "", status=255, reported=BROKEN_PIPE, stdout_closed_pipe=True),
    # A run that failed keeps its own status; the output's failure is still told.
    Case("failing shell line, standard output full", ">/dev/full", FAILING_SHELL, status=3, reported=NO_SPACE),
    Case("failing command without a kit, standard output full", ">/dev/full", NO_KIT, status=52,
         reported=NO_SPACE),
    # The help's last text has no line end: it goes out, and fails, before the status is chosen.
    Case("help, standard output full", ">/dev/full", HELP, status=255, reported=NO_SPACE),
    # The shell line's command reads what the program reads: a closed input's end.
    Case("standard input closed, read by a shell line", "<&-", READS_INPUT, shown="status=0"),
    # Input that cannot be read is no end of input.
    Case("standard input unreadable", "< /", KIT_INPUT, status=255, reported=IS_A_DIRECTORY),
]


class StandardStreamsTest(unittest.TestCase):
    def setUp(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.script = os.path.join(directory.name, "s.kitsh")
        self.write_script(SCRIPT)

    def write_script(self, lines: Sequence[str]) -> None:
        with open(self.script, "w", encoding="utf-8") as file:
            file.write("".join(line + "\n" for line in lines))

    def kit_run(self, program: Program, **options):
        """A run of the program, and the kit's view of it: its receive
        counters and the requests it saw."""
        with KitEmulator("tcp") as kit:
            args = list(kit_args(kit) if program.options is None else program.options)
            if program.script is not None:
                self.write_script(program.script)
                args += ["-f", self.script]
            run = run_redirected(args, **options)
            return run, kit.stats(), requests_seen(kit)

    def test_closed_and_failing_streams(self):
        normal_requests = {}  # of a normal run of each program
        for case in CASES:
            with self.subTest(case.name):
                program = case.program
                if program not in normal_requests:
                    normal, _, normal_requests[program] = self.kit_run(program)
                    self.assertEqual(normal.status, program.status, normal.stderr)
                    failed = 1 if program.status else 0  # fail-fast: only its last line fails
                    lines = len(program.script or ())
                    self.assertEqual((normal.successes, normal.errors), (lines - failed, failed), normal.stdout)
                    self.assertEqual(bool(normal_requests[program]), program.options is None)

                if case.stdout_closed_pipe:
                    with closed_pipe() as stdout:
                        run, stats, requests = self.kit_run(program, stdout=stdout, sigpipe_ignored=True)
                else:
                    run, stats, requests = self.kit_run(program, redirection=case.redirection)
                self.assertEqual(run.status, case.status, run.stderr)
                self.assertEqual((stats["skipped"], stats["invalid"]), (0, 0))
                self.assertEqual(requests, normal_requests[program])
                for failure in (CANNOT_WRITE, CANNOT_READ):
                    told = case.reported is not None and case.reported.startswith(failure)
                    self.assertEqual(run.stderr.count(failure), 1 if told else 0, run.stderr)
                if case.reported is not None:
                    self.assertIn(case.reported, run.stderr)
                if case.shown is not None:
                    self.assertEqual(run.count(case.shown), 1, run.stdout + run.stderr)
                if case.redirection == "2>&-":
                    # What the program prints still reaches standard output.
                    self.assertEqual(run.successes, len(program.script), run.stdout)

    def test_sigpipe_with_its_default_action_still_ends_the_program(self):
        with KitEmulator("tcp") as kit, closed_pipe() as stdout:
            run = run_redirected([*kit_args(kit), "-f", self.script], stdout=stdout)
        self.assertEqual(run.status, -signal.SIGPIPE)
        self.assertNotIn(CANNOT_WRITE, run.stderr)


if __name__ == "__main__":
    unittest.main()
