"""Programs that kitsh starts: they keep the signals that kitsh's parent
left ignored, kitsh sleeps while they run, and a job that a `shell` line
leaves running runs on, its later lines printed as they come, until kitsh's
output fails."""

import errno
import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from kitsh_e2e import (ASLEEP_WAKEUPS, CANNOT_WRITE, DEFAULT_TIMEOUT, KitshSession, closed_pipe, command_results,
                       eventually, kitsh_bin, open_when_read, wakeups)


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

    def fifo(self, name: str) -> str:
        path = os.path.join(self.workdir, name)
        os.mkfifo(path)
        return path

    def read(self, name: str) -> str:
        with open(os.path.join(self.workdir, name), encoding="ascii") as f:
            return f.read()

    @staticmethod
    def held(pid: int):
        """The descriptors kitsh holds open and the number of its threads."""
        return sorted(os.listdir(f"/proc/{pid}/fd")), len(os.listdir(f"/proc/{pid}/task"))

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

    def test_a_job_left_running_prints_its_later_lines_whole_and_ends_with_its_own_status(self):
        with open(os.path.join(self.workdir, "job.sh"), "w") as job:
            # One line in two writes, once the test lets it go on.
            job.write("cat gate > /dev/null\nprintf 'LATE '\nprintf 'LINE\\n'\nexit 7\n")
        next_line = self.fifo("next")
        with open(os.path.join(self.workdir, "s.kitsh"), "w") as script:
            script.write("shell '(sh job.sh; echo $? > status) &'\n"
                         "shell 'cat next && echo NEXT'\n")
        session = KitshSession(["-d", "-f", "s.kitsh"], cwd=self.workdir)
        self.addCleanup(session.finish)
        gate = open_when_read(self.gate)
        # The next line runs while the job still waits: kitsh did not wait for it.
        next_gate = open_when_read(next_line)
        self.go_on(gate, b"go\n")
        self.assertTrue(session.wait_for("LATE LINE\n"), session.output)
        self.go_on(next_gate, b"go\n")
        run = session.finish()

        self.assertEqual(run.status, 0, run.stdout)
        self.assertEqual(self.read("status"), "7\n")  # not killed at its write (141)
        self.assertIn("\nLATE LINE\n", run.stdout)
        self.assertLess(run.stdout.index("LATE LINE"), run.stdout.index("go\nNEXT\n"))

    def test_kitsh_holds_nothing_of_a_job_once_it_has_ended_nor_waits_for_one_at_its_end(self):
        later = self.fifo("later")
        session = KitshSession(["-d"], cwd=self.workdir)
        self.addCleanup(session.finish)
        self.assertEqual(session.run("shell echo ready"), (True, "ready"))
        before = self.held(session.pid)

        # A job that prints what it is given, then ends.
        self.assertTrue(session.run("shell '(cat gate; echo $? > status) 2> /dev/null &'")[0])
        self.go_on(open_when_read(self.gate), b"BYE\n")
        self.assertTrue(session.wait_for("BYE\n"), session.output)
        self.assertTrue(eventually(lambda: self.held(session.pid) == before),
                        f"{self.held(session.pid)} held, {before} before")
        self.assertEqual(self.read("status"), "0\n")

        # A job that holds the output without writing: kitsh ends, the job runs on.
        self.assertTrue(session.run("shell '(cat later > /dev/null; echo $? > status) 2> /dev/null &'")[0])
        gate = open_when_read(later)
        run = session.finish()
        self.assertEqual(run.status, 0, run.stdout)
        self.go_on(gate, b"end\n")
        self.assertTrue(eventually(lambda: self.read("status") == "0\n"))

    def test_a_job_is_let_go_once_kitshs_output_has_failed(self):
        with open(os.path.join(self.workdir, "s.kitsh"), "w") as script:
            # The job's subshell records how its writes ended.
            script.write("shell '(yes; echo $? > status) 2> /dev/null &'\n"
                         "shell 'cat gate > /dev/null'\n")
        full = os.open("/dev/full", os.O_WRONLY)
        self.addCleanup(os.close, full)
        # (standard output, SIGPIPE ignored by kitsh's parent, the job's status, the failure told)
        rows = [
            (full, False, 128 + signal.SIGPIPE, os.strerror(errno.ENOSPC)),
            (self.enterContext(closed_pipe()), True, 1, os.strerror(errno.EPIPE)),  # yes's write fails
        ]
        status = os.path.join(self.workdir, "status")
        for stdout, sigpipe_ignored, job_status, reason in rows:
            with self.subTest(reason):
                if os.path.exists(status):
                    os.remove(status)
                kitsh = subprocess.Popen([kitsh_bin(), "-d", "-f", "s.kitsh"], cwd=self.workdir,
                                         stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                                         text=True, restore_signals=not sigpipe_ignored, start_new_session=True)
                self.addCleanup(self.end, kitsh)
                gate = open_when_read(self.gate)
                # The job's writes fail while kitsh still runs its next line.
                ended = eventually(lambda: os.path.exists(status) and self.read("status") != "")
                self.go_on(gate, b"")
                _, stderr = kitsh.communicate(timeout=DEFAULT_TIMEOUT)

                self.assertTrue(ended, "the job was still read")
                self.assertEqual(self.read("status"), f"{job_status}\n")
                self.assertEqual(kitsh.returncode, 255, stderr)
                self.assertEqual(stderr, f"{CANNOT_WRITE}{reason}\n")


if __name__ == "__main__":
    unittest.main()
