"""Programs that kitsh starts: they keep the signals that kitsh's parent
left ignored, and kitsh sleeps while they run."""

import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from kitsh_e2e import (ASLEEP_WAKEUPS, DEFAULT_TIMEOUT, KitshSession, command_results, kitsh_bin, open_when_read,
                       wakeups)


class StartedProgramTest(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="kitsh-started-")
        self.addCleanup(shutil.rmtree, self.workdir, True)
        # A program that opens it waits there until the test writes.
        self.gate = os.path.join(self.workdir, "gate")
        os.mkfifo(self.gate)

    @staticmethod
    def end(job: subprocess.Popen) -> None:
        """Ends a job that is still running, the programs it started too."""
        if job.poll() is None:
            os.killpg(job.pid, signal.SIGKILL)
            job.wait()

    def go_on(self, gate: int, text: bytes) -> None:
        os.write(gate, text)
        os.close(gate)

    def test_a_hang_up_under_nohup_leaves_a_shell_line_running(self):
        with open(os.path.join(self.workdir, "s.kitsh"), "w") as script:
            script.write("shell 'cat gate && echo after'\n")
        # As `nohup kitsh -f s.kitsh &` from a login shell whose connection
        # drops: the hang-up goes to the whole job.
        kitsh = subprocess.Popen(["nohup", kitsh_bin(), "-d", "-f", "s.kitsh"], cwd=self.workdir,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 text=True, start_new_session=True)
        self.addCleanup(self.end, kitsh)
        gate = open_when_read(self.gate)
        os.killpg(kitsh.pid, signal.SIGHUP)
        self.go_on(gate, b"go\n")
        output, _ = kitsh.communicate(timeout=DEFAULT_TIMEOUT)

        # Its own output and status, not a death by the hang-up (129).
        self.assertIn("\ngo\nafter\n\n\n[CLI CMD]: SUCCESS\n", output)
        self.assertEqual(kitsh.returncode, 0, output)

    def test_kitsh_sleeps_while_a_shell_line_runs(self):
        session = KitshSession(["-d"], cwd=self.workdir)
        self.addCleanup(session.finish)
        session.send("shell cat gate")
        gate = open_when_read(self.gate)
        woke = wakeups(session.pid)
        self.go_on(gate, b"done\n")

        self.assertTrue(session.wait_for_results(1))
        self.assertEqual(command_results(session.finish()), [("done\n\n\n", True)])
        self.assertLessEqual(woke, ASLEEP_WAKEUPS)


if __name__ == "__main__":
    unittest.main()
