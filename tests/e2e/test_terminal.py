"""kitsh at a terminal as a user has it: its controlling terminal, under an
interactive shell with job control or another parent, with keys typed ahead
of the prompt or quoted, and whichever signal ends it. The terminal shows
what is written to it (echo included), and its settings are read from the
test's side of it."""

import codecs
import fcntl
import os
import pty
import re
import resource
import select
import signal
import subprocess
import tempfile
import termios
import threading
import time
import unittest
from typing import List, Optional, Sequence

from kitsh_e2e import DEFAULT_TIMEOUT, SUCCESS_LINE, eventually, kitsh_bin

SHELL_PROMPT = "sh$ "
KITSH_PROMPT = "> "
# A command line's whole result line, as the terminal shows it.
RESULT_LINE = re.compile(r"\[CLI CMD\]: (SUCCESS|ERROR)\r\n")
LOG_LEVEL = "Current log level: warn (3)"
STDIN_UNREADABLE = "cannot read standard input: Input/output error"


def _take_the_terminal() -> None:
    """In the child, in a session of its own: its standard input becomes its
    controlling terminal, and a crash leaves no core behind."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def process_state(pid: int) -> Optional[str]:
    """The state letter of a process ('T' stopped), or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as f:
            state = f.read().rpartition(")")[2].split()[0]
    except OSError:
        return None
    return None if state in ("Z", "X") else state


def asleep_in_a_stop(pid: int) -> bool:
    """Whether every thread of a process has gone to sleep in a stop: each
    has done its part of it, and the last one has told the parent."""
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/wchan", encoding="ascii") as f:
                if f.read() != "do_signal_stop":
                    return False
    except OSError:
        return False
    return True


class Terminal:
    """A pseudo-terminal in the usual mode of an interactive one (line
    editing, echo), what is shown on it, and the programs started on it,
    each as the first of a session whose controlling terminal it is."""

    def __init__(self, cwd: str):
        self.cwd = cwd
        self.master, self.slave = pty.openpty()
        self.usual = termios.tcgetattr(self.slave)
        self._screen = ""
        self._cond = threading.Condition()
        self._procs: List[subprocess.Popen] = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self) -> None:
        decoder = codecs.getincrementaldecoder("utf-8")("replace")
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                data = b""
            with self._cond:
                self._screen += decoder.decode(data, final=not data)
                self._cond.notify_all()
            if not data:
                return

    def start(self, argv: Sequence[str], stdout=None, env: Optional[dict] = None) -> subprocess.Popen:
        proc = subprocess.Popen(argv, stdin=self.slave, stdout=self.slave if stdout is None else stdout,
                                stderr=self.slave, cwd=self.cwd, env=env, start_new_session=True,
                                preexec_fn=_take_the_terminal)
        self._procs.append(proc)
        return proc

    def type(self, keys) -> None:
        data = keys.encode() if isinstance(keys, str) else keys
        while data:
            data = data[os.write(self.master, data):]

    @property
    def screen(self) -> str:
        with self._cond:
            return self._screen

    def wait_for(self, text: str, since: int = 0, count: int = 1) -> bool:
        """Waits until the screen holds `text` `count` times after its
        `since`-th character."""
        with self._cond:
            return self._cond.wait_for(lambda: self._screen.count(text, since) >= count, DEFAULT_TIMEOUT)

    def wait_for_results(self, since: int = 0, count: int = 1) -> bool:
        """Waits until the screen holds `count` whole result lines after its
        `since`-th character."""
        with self._cond:
            return self._cond.wait_for(lambda: len(RESULT_LINE.findall(self._screen, since)) >= count,
                                       DEFAULT_TIMEOUT)

    def settings(self):
        return termios.tcgetattr(self.slave)

    def close(self) -> None:
        for proc in self._procs:
            if proc.poll() is None:
                proc.kill()
            proc.wait()
        os.close(self.slave)
        os.close(self.master)
        self._reader.join(DEFAULT_TIMEOUT)


class TerminalTestCase(unittest.TestCase):
    def setUp(self):
        self.use_a_new_terminal()

    def use_a_new_terminal(self) -> None:
        """A new terminal and working folder, for the next row of a table."""
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.terminal = Terminal(self.folder)
        self.addCleanup(self.terminal.close)

    def file(self, name: str) -> str:
        return os.path.join(self.folder, name)

    def wait_for(self, text: str, since: int = 0, count: int = 1) -> None:
        if not self.terminal.wait_for(text, since, count):
            self.fail(f"the terminal never showed {text!r}:\n{self.terminal.screen[-2000:]}")

    def wait_for_results(self, since: int = 0, count: int = 1) -> None:
        if not self.terminal.wait_for_results(since, count):
            self.fail(f"the terminal never showed {count} result lines:\n{self.terminal.screen[-2000:]}")

    def run_kitsh_line(self, line) -> str:
        """Types a command line at kitsh's prompt; what was shown from the
        line to its result line."""
        since = len(self.terminal.screen)
        self.terminal.type(line + ("\n" if isinstance(line, str) else b"\n"))
        self.wait_for_results(since)
        return self.terminal.screen[since:]

    def start_a_command_that_waits(self) -> None:
        """Runs at kitsh's prompt a command that ends only once the file
        "go" exists; returns once it runs, with kitsh's pid in "pid"."""
        self.terminal.type("shell -- echo $PPID > pid; while [ ! -e go ]; do sleep 0.01; done\n")
        self.assertTrue(eventually(lambda: os.path.getsize(self.file("pid")) > 0 if os.path.exists(self.file("pid"))
                                   else False), self.terminal.screen[-500:])

    def let_the_command_end(self) -> None:
        open(self.file("go"), "w", encoding="ascii").close()

    def kitsh_pid(self) -> int:
        with open(self.file("pid"), encoding="ascii") as f:
            return int(f.read())

    def wait_until_stopped(self, pid: int) -> None:
        self.assertTrue(eventually(lambda: process_state(pid) == "T"), f"{pid} never stopped")

    def kitsh_pid_from_a_line(self) -> int:
        """Runs a line at kitsh's prompt that tells its pid; returns once the
        next prompt shows, so that what is typed next is typed at it."""
        since = len(self.terminal.screen)
        self.run_kitsh_line("shell -- echo $PPID > pid")
        self.wait_for(SUCCESS_LINE + "\r\n\r\n" + KITSH_PROMPT, since)
        return self.kitsh_pid()

    def output_stopped(self) -> bool:
        """Whether the terminal's output is stopped: a pseudo-terminal takes
        nothing then. It takes nothing either while another write to it is
        under way, so a stop is only told apart once nothing else is
        written (see wait_until_the_output_is_stopped)."""
        return not select.select([], [self.terminal.slave], [], 0)[1]

    def input_read(self) -> bool:
        """Whether all that was typed has been read (in line editing, all
        the lines completed). A look for input takes in first what is still
        on its way to the terminal's input; FIONREAD does not, and tells
        nothing waits while the keys just typed have not got there yet."""
        return not select.select([self.terminal.slave], [], [], 0)[0]

    def wait_until_the_output_is_stopped(self) -> None:
        """Waits until kitsh has read all that was typed, the stop key
        last, and the output is stopped. Until kitsh has read it all, it
        may be writing the echo of the first keys it read, and the output
        looks stopped meanwhile; after the stop key, it writes nothing
        before stopping the output."""
        self.assertTrue(eventually(lambda: self.input_read() and self.output_stopped()),
                        "the output never stopped:\n" + self.terminal.screen[-500:])


class ShellTestCase(TerminalTestCase):
    """kitsh started from an interactive shell on the terminal."""

    def start_shell(self, *argv: str) -> None:
        env = dict(os.environ, PS1=SHELL_PROMPT, TERM="dumb", HOME=self.folder, INPUTRC="/dev/null",
                   K=kitsh_bin())
        env.pop("ENV", None)
        self.terminal.start(argv, env=env)
        self.wait_for(SHELL_PROMPT)

    def at_shell(self, line: str) -> str:
        """Types a line at the shell's prompt and waits for its next prompt;
        what was shown in between."""
        since = len(self.terminal.screen)
        self.terminal.type(line + "\n")
        self.wait_for(SHELL_PROMPT, since)
        return self.terminal.screen[since:]

    def start_bash(self) -> None:
        self.start_shell("bash", "--norc", "--noprofile", "-i")

    def start_kitsh_at_bash(self, *settings: str, command: str = "$K -d") -> None:
        """Starts bash, which runs `settings` as lines, then kitsh in the
        foreground with `command`."""
        self.start_bash()
        for line in settings:
            self.at_shell(line)
        self.terminal.type(command + "\n")
        self.wait_for(KITSH_PROMPT)

    def stop_kitsh_at_its_prompt(self, stop=None, command: str = "$K -d") -> int:
        """Starts kitsh at bash with `command` and stops it at its prompt:
        with Ctrl-Z, or `stop(pid)`. Its pid."""
        self.terminal.type(command + "\n")
        self.wait_for(KITSH_PROMPT)
        pid = self.kitsh_pid_from_a_line()
        if stop is None:
            self.terminal.type(b"\x1a")
        else:
            stop(pid)
        self.wait_until_stopped(pid)
        return pid

    def start_kitsh_in_the_background(self) -> int:
        shown = self.at_shell("$K -d &")
        pid = int(re.search(r"\[1\] (\d+)", shown).group(1))
        self.wait_until_the_shell_has_it_stopped(pid)
        return pid

    def wait_until_the_shell_has_it_stopped(self, pid: int) -> None:
        """Waits until kitsh, in the background, has stopped and its shell
        knows it. The shell hears of the stop only once every thread of
        kitsh has stopped, a while after the main one on a busy machine;
        until then it takes the job for running, and neither `fg` nor
        `kill` sends it the SIGCONT that a stopped job needs (`fg` only
        hands it the terminal, and it stays stopped). Once every thread
        sleeps in the stop, the shell has been told, and takes it in before
        its next line; but this system's kernel now and then tells no one of
        a stop of a program with threads (about one background start of
        kitsh in 150, one of a two-thread program of a few lines in 1000,
        never a program with one thread): then kitsh is continued, as `kill
        -CONT` would, and stops again at its next read."""
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while True:
            self.assertTrue(eventually(lambda: asleep_in_a_stop(pid)), f"{pid} never stopped")
            if "Stopped" in self.at_shell("jobs"):
                return
            self.assertLess(time.monotonic(), deadline,
                            f"the shell never saw {pid} stopped:\n{self.terminal.screen[-2000:]}")
            os.kill(pid, signal.SIGCONT)

    def assert_kitsh_in_the_foreground_as_at_its_start(self, saved_at_start: str) -> None:
        """kitsh, back in the foreground, shows what is typed, once, runs its
        commands in the terminal's usual mode, and leaves that mode when it
        ends."""
        shown = self.run_kitsh_line("shell echo TWO")
        self.assertIn("shell echo TWO\r\n", shown)
        self.assertEqual(shown.count("shell echo TWO"), 1, shown)
        self.assertIn(SUCCESS_LINE, shown)
        modes = self.run_kitsh_line("shell -- stty -a").split()
        self.assertIn("icanon", modes)
        self.assertIn("echo", modes)
        self.at_shell("quit")
        self.assertEqual(self.at_shell("stty -g").split()[-2], saved_at_start)


class JobControlTest(ShellTestCase):
    """kitsh under an interactive shell with job control: it takes the
    terminal's settings, and changes them, only in the foreground, shows its
    prompt and line again whenever it goes on after a stop, and ends of a
    signal wherever it is, as the terminal's own line editing let it."""

    def test_kitsh_brought_to_the_foreground_edits_its_lines_in_the_usual_mode(self):
        def in_the_background():
            self.start_kitsh_in_the_background()

        def stopped_during_a_command_then_bg():
            self.terminal.type("$K -d\n")
            self.wait_for(KITSH_PROMPT)
            self.start_a_command_that_waits()
            self.terminal.type(b"\x1a")
            self.wait_until_stopped(self.kitsh_pid())
            since = len(self.terminal.screen)
            self.terminal.type("bg\n")
            self.let_the_command_end()
            self.wait_for_results(since)
            self.wait_until_the_shell_has_it_stopped(self.kitsh_pid())  # at its next line

        def stopped_by_sigstop_at_the_prompt():
            # No handler sees it: bash puts its own settings back.
            self.stop_kitsh_at_its_prompt(lambda pid: os.kill(pid, signal.SIGSTOP))

        def stopped_at_the_prompt_with_its_output_through_tee():
            # The prompt is shown again on the terminal itself.
            self.stop_kitsh_at_its_prompt(command="$K -d | tee kitsh.log")

        for name, stop in [("kitsh -d &", in_the_background), ("Ctrl-Z during a command, bg", stopped_during_a_command_then_bg),
                           ("Ctrl-Z at the prompt", self.stop_kitsh_at_its_prompt),
                           ("kill -STOP at the prompt", stopped_by_sigstop_at_the_prompt),
                           ("Ctrl-Z at the prompt, kitsh's output through tee",
                            stopped_at_the_prompt_with_its_output_through_tee)]:
            with self.subTest(name):
                self.use_a_new_terminal()
                self.start_bash()
                saved_at_start = self.at_shell("stty -g").split()[-2]
                stop()
                since = len(self.terminal.screen)
                self.terminal.type("fg\n")
                self.wait_for("fg\r\n", since)
                self.wait_for("\r\n" + KITSH_PROMPT, since)
                self.assert_kitsh_in_the_foreground_as_at_its_start(saved_at_start)

    def test_a_line_kept_across_a_stop_shows_again_when_kitsh_goes_on(self):
        """Whatever stopped kitsh with a line half typed, the line it kept is
        shown again after the prompt once it goes on, so the line that runs
        is the one on the screen."""
        def typed(key):
            return lambda pid: self.terminal.type(key)

        def killed(signum):
            return lambda pid: os.kill(pid, signum)

        def job_killed(signum):
            return lambda pid: os.killpg(os.getpgid(pid), signum)

        rows = [("Ctrl-Z, stty noflsh", ("stty noflsh",), typed(b"\x1a"), "$K -d"),
                ("kill -TSTP", (), killed(signal.SIGTSTP), "$K -d"),
                ("kill -TTIN", (), killed(signal.SIGTTIN), "$K -d"),
                ("kill -TTOU", (), killed(signal.SIGTTOU), "$K -d"),
                ("kill -STOP", (), killed(signal.SIGSTOP), "$K -d"),
                # The same terminal as the one the prompt goes to, by another name.
                ("kill -TSTP, kitsh reading /dev/tty", (), killed(signal.SIGTSTP), "$K -d < /dev/tty"),
                # The prompt goes to a pipe; the screen gets it again from kitsh itself.
                ("kill -TSTP to the job, kitsh's output through tee", (), job_killed(signal.SIGTSTP),
                 "$K -d | tee kitsh.log"),
                ("Ctrl-Z, stty noflsh, kitsh's output through cat", ("stty noflsh",), typed(b"\x1a"), "$K -d | cat")]
        for name, settings, stop, command in rows:
            with self.subTest(name):
                self.use_a_new_terminal()
                self.start_kitsh_at_bash(*settings, command=command)
                pid = self.kitsh_pid_from_a_line()
                since = len(self.terminal.screen)
                self.terminal.type("shell echo HALF")
                self.wait_for("shell echo HALF", since)
                stop(pid)
                self.wait_until_stopped(pid)
                self.wait_for(SHELL_PROMPT, since)
                since = len(self.terminal.screen)
                self.terminal.type("fg\n")
                self.wait_for("\r\n" + KITSH_PROMPT + "shell echo HALF", since)
                self.terminal.type("X\n")
                self.wait_for_results(since)
                self.assertIn("HALFX\r\n", self.terminal.screen[since:])
                self.assertIn("sh$", self.at_shell("quit"))
                if "tee" in command:
                    # A prompt for each of the three lines read, none for the stop.
                    with open(self.file("kitsh.log"), encoding="utf-8") as log:
                        self.assertEqual(log.read().count("\n" + KITSH_PROMPT), 3)

    def test_a_line_typed_during_a_command_and_handed_on_with_ctrl_d_shows_after_the_prompt(self):
        self.start_kitsh_at_bash()
        self.start_a_command_that_waits()
        self.terminal.type(b"shell echo ABC\x04")
        # Taken in by the terminal, which edits lines while the command runs.
        self.assertTrue(select.select([self.terminal.slave], [], [], DEFAULT_TIMEOUT)[0])
        since = len(self.terminal.screen)
        self.let_the_command_end()
        self.wait_for(KITSH_PROMPT + "shell echo ABC", since)
        shown = self.run_kitsh_line("")
        self.assertIn("\r\nABC\r\n", shown)

    def test_a_stopped_kitsh_in_the_background_ends_of_a_signal(self):
        for name, start in (("kitsh -d &", self.start_kitsh_in_the_background),
                            ("Ctrl-Z at its prompt", self.stop_kitsh_at_its_prompt)):
            with self.subTest(name):
                self.use_a_new_terminal()
                self.start_bash()
                pid = start()
                self.at_shell("kill %1")
                self.assertTrue(eventually(lambda: process_state(pid) is None), f"kitsh {pid} did not end")

    def test_kitsh_that_cannot_stop_in_the_background_ends_with_an_error_once_put_there(self):
        rows = (("Ctrl-Z", "trap '' TTIN", None),
                ("kill -STOP", "trap '' TTIN TTOU", lambda pid: os.kill(pid, signal.SIGSTOP)))
        for name, trap, stop in rows:
            with self.subTest(name):
                self.use_a_new_terminal()
                self.start_bash()
                self.at_shell(trap)
                since = len(self.terminal.screen)
                pid = self.stop_kitsh_at_its_prompt(stop)
                self.wait_for(SHELL_PROMPT, since)
                self.at_shell("bg")
                self.wait_for(STDIN_UNREADABLE, since)
                self.assertTrue(eventually(lambda: process_state(pid) is None), f"kitsh {pid} did not end")
                self.assertIn("Exit 255", self.at_shell("jobs"))

    def test_kitsh_put_out_of_the_foreground_by_timeout_ends_when_timed_out(self):
        self.start_bash()
        # timeout runs kitsh in a process group of its own, in the background.
        self.assertIn("rc=124", self.at_shell("sh -c 'timeout 3 $K -d; echo rc=$?'"))

    def test_kitsh_leaves_the_terminal_alone_where_its_parent_ignores_the_stop_signals(self):
        # dash edits no lines itself: its prompt shows the terminal's usual mode.
        for ignored, ends in (("TTOU", False), ("TTOU TTIN", True)):
            with self.subTest(ignored=ignored):
                self.use_a_new_terminal()
                self.start_shell("dash", "-i")
                shown = self.at_shell(f"trap '' {ignored}; $K -d & echo pid=$!")
                pid = int(re.search(r"pid=(\d+)", shown).group(1))
                if ends:
                    # A read from the background fails: an error, not the end of input.
                    self.assertIn("rc=255", self.at_shell(f"wait {pid}; echo rc=$?"))
                    self.assertIn(STDIN_UNREADABLE, self.terminal.screen)
                else:
                    # It stops as at a read from the background, or (before) took the terminal.
                    self.assertTrue(eventually(lambda: process_state(pid) == "T"
                                               or self.terminal.settings() != self.terminal.usual))
                    self.assertEqual(process_state(pid), "T")
                    os.kill(pid, signal.SIGKILL)
                self.assertEqual(self.terminal.settings(), self.terminal.usual)

    def test_kitsh_in_a_session_of_its_own_reads_lines_as_the_terminal_gives_them(self):
        self.start_shell("dash", "-i")
        self.terminal.type("setsid -w $K -d\n")
        self.wait_for(KITSH_PROMPT)
        self.assertEqual(self.terminal.settings(), self.terminal.usual)
        shown = self.run_kitsh_line("log-level")
        self.assertIn(LOG_LEVEL, shown)
        self.at_shell("quit")
        self.assertEqual(self.terminal.settings(), self.terminal.usual)


class KitshOnATerminalTestCase(TerminalTestCase):
    """kitsh started on the terminal as a program at a prompt."""

    def start_kitsh(self, stdout=None) -> subprocess.Popen:
        self.kitsh = self.terminal.start([kitsh_bin(), "-d"], stdout=stdout)
        return self.kitsh

    def end_status(self) -> int:
        try:
            return self.kitsh.wait(DEFAULT_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail("kitsh did not end:\n" + self.terminal.screen[-1000:])


class KeysTest(ShellTestCase):
    """Literal next and the output's keys at kitsh's prompt, as the terminal's
    own line editing takes them."""

    def test_after_literal_next_any_key_is_a_byte_of_the_line(self):
        for key in (b"\x03", b"\x1c", b"\x1a", b"\r", b"\x13", b"\x11"):
            with self.subTest(key=key):
                self.use_a_new_terminal()
                self.start_kitsh_at_bash()
                shown = self.run_kitsh_line(b"shell -- printf %s 'a\x16" + key + b"b' | od -An -tx1")
                self.assertIn(f" 61 {key[0]:02x} 62", shown)
                self.assertIn(SUCCESS_LINE, shown)
                self.assertIn(LOG_LEVEL, self.run_kitsh_line("log-level"))
                self.at_shell("quit")
                self.assertIn("rc=0", self.at_shell("echo rc=$?"))

    def test_ctrl_s_at_the_prompt_stops_the_output_until_ctrl_q_wherever_it_is_typed(self):
        def at_the_prompt():
            self.terminal.type(b"\x11")
            self.assertTrue(eventually(lambda: not self.output_stopped()), "the output never went on")
            return self.run_kitsh_line("E")

        def once_the_line_is_read():
            since = len(self.terminal.screen)
            self.terminal.type("E\n")
            self.assertTrue(eventually(self.input_read))
            self.assertTrue(self.output_stopped())
            self.terminal.type(b"\x11")
            self.wait_for_results(since)
            return self.terminal.screen[since:]

        for name, start_again in (("at the prompt", at_the_prompt), ("once the line is read", once_the_line_is_read)):
            with self.subTest(name):
                self.use_a_new_terminal()
                self.start_kitsh_at_bash()
                self.terminal.type(b"shell echo ON\x13")
                self.wait_until_the_output_is_stopped()
                shown = start_again()
                self.assertIn("\r\nONE\r\n", shown)
                self.assertIn(SUCCESS_LINE, shown)
                self.at_shell("quit")

        with self.subTest("after kitsh has ended"):
            self.use_a_new_terminal()
            self.start_kitsh_at_bash()
            pid = self.kitsh_pid_from_a_line()
            self.terminal.type(b"\x13")
            self.wait_until_the_output_is_stopped()
            os.kill(pid, signal.SIGTERM)
            self.assertTrue(eventually(lambda: process_state(pid) is None), f"kitsh {pid} did not end")
            self.assertTrue(self.output_stopped())
            since = len(self.terminal.screen)
            self.terminal.type(b"\x11")
            self.wait_for(SHELL_PROMPT, since)


class TypedAheadTest(KitshOnATerminalTestCase):
    """Keys typed while a command runs, when the terminal edits lines: each
    line is read as the terminal edited it."""

    CUT = "Line too long for the terminal: this line was typed while a command ran"

    def test_each_line_typed_ahead_is_read_as_the_terminal_edited_it(self):
        rows = [
            # (typed ahead, [(text shown for the line, succeeded)], ends)
            ("a NUL byte at the start of a line", b"\0log-level\nlog-level\n",
             [("The line holds a NUL byte (byte 1 of the line)", False), (LOG_LEVEL, True)], False),
            ("a NUL byte in a line", b"log\0-level\nlog-level\n",
             [("The line holds a NUL byte (byte 4 of the line)", False), (LOG_LEVEL, True)], False),
            # controls
            ("the end-of-input key on an empty line", b"\x04", [], True),
            ("a line the terminal may have cut", b"shell echo " + b"x" * 5000 + b"\nlog-level\n",
             [(self.CUT, False), (LOG_LEVEL, True)], False),
            ("a paste of lines", b"shell echo one\nshell echo two\nlog-level\n",
             [("one", True), ("two", True), (LOG_LEVEL, True)], False),
        ]
        for name, typed, expected, ends in rows:
            with self.subTest(name):
                self.use_a_new_terminal()
                self.start_kitsh()
                self.wait_for(KITSH_PROMPT)
                self.start_a_command_that_waits()
                since = len(self.terminal.screen)
                self.terminal.type(typed)
                # Taken in by the terminal while the command runs (echoed),
                # unless more than it keeps: the rest comes in once kitsh reads.
                if len(typed) < 4095:
                    self.wait_for("log-level\r\n", since, typed.count(b"log-level\n"))
                self.let_the_command_end()
                if ends:
                    self.assertEqual(self.end_status(), 0)
                    continue
                self.wait_for_results(count=len(expected) + 1)
                blocks = self.terminal.screen.split("[CLI CMD]: ")[1:]
                for (text, ok), block, verdict in zip(expected, blocks, blocks[1:]):
                    self.assertIn(text, block)
                    self.assertEqual(verdict.startswith("SUCCESS"), ok, block)
                self.terminal.type("quit\n")
                self.assertEqual(self.end_status(), 0)

    def test_a_line_begun_during_a_command_is_shown_once_when_the_prompt_goes_elsewhere(self):
        with open(self.file("out.txt"), "w", encoding="utf-8") as out:
            self.start_kitsh(stdout=out)
            self.assertTrue(eventually(lambda: KITSH_PROMPT in open(self.file("out.txt"), encoding="utf-8").read()))
            self.start_a_command_that_waits()
            self.terminal.type("qu")
            self.wait_for("qu")
            self.let_the_command_end()
            self.assertTrue(eventually(lambda: open(self.file("out.txt"), encoding="utf-8").read().count(KITSH_PROMPT) >= 2))
            self.terminal.type("it\n")
            self.assertEqual(self.end_status(), 0)
        self.wait_for("it\r\n")
        self.assertTrue(self.terminal.screen.endswith("\r\nquit\r\n"), repr(self.terminal.screen[-40:]))


class SignalAtThePromptTest(KitshOnATerminalTestCase):
    def test_a_signal_that_ends_kitsh_at_the_prompt_leaves_the_terminal_as_it_was(self):
        for signum in (signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGABRT):
            with self.subTest(signal=signum.name):
                self.use_a_new_terminal()
                self.start_kitsh()
                self.wait_for(KITSH_PROMPT)
                self.terminal.type("log-le")
                self.wait_for("log-le")
                self.kitsh.send_signal(signum)
                self.assertEqual(self.end_status(), -signum)
                self.assertEqual(self.terminal.settings(), self.terminal.usual)

    def test_ctrl_c_at_the_prompt_interrupts_the_whole_foreground_job(self):
        # A script that runs kitsh is in its process group: Ctrl-C ends it
        # too, as the terminal's own Ctrl-C does.
        script = self.terminal.start(["sh", "-c", '"$K" -d; echo AFTER=$?'], env=dict(os.environ, K=kitsh_bin()))
        self.wait_for(KITSH_PROMPT)
        self.terminal.type(b"\x03")
        try:
            self.assertEqual(script.wait(DEFAULT_TIMEOUT), -signal.SIGINT)
        except subprocess.TimeoutExpired:
            self.fail("the script did not end:\n" + self.terminal.screen[-1000:])
        self.assertNotIn("AFTER=", self.terminal.screen)

    def test_a_tab_erased_right_after_the_prompt_goes_back_to_the_prompts_end(self):
        def stopped_and_continued():
            # Shown again after the prompt once kitsh goes on.
            self.terminal.type("\t")
            self.wait_for("\t")
            since = len(self.terminal.screen)
            self.kitsh.send_signal(signal.SIGSTOP)
            self.wait_until_stopped(self.kitsh.pid)
            self.kitsh.send_signal(signal.SIGCONT)
            self.wait_for("\r\n" + KITSH_PROMPT + "\t", since)
            return self.run_kitsh_line("\x7flog-level")

        def copy(source, target: int) -> None:
            with source:
                try:
                    while data := os.read(source.fileno(), 4096):
                        os.write(target, data)
                except OSError:  # the terminal closed first
                    pass

        for name, erased, through_a_pipe in (("typed at the prompt", lambda: self.run_kitsh_line("\t\x7flog-level")[1:], False),
                                             ("kept across a stop", stopped_and_continued, False),
                                             # The prompt shown again by kitsh on the terminal itself.
                                             ("kept across a stop, kitsh's output through a pipe", stopped_and_continued,
                                              True)):
            with self.subTest(name):
                self.use_a_new_terminal()
                if through_a_pipe:
                    # As `kitsh | cat`: what kitsh writes reaches the screen through a pipe.
                    kitsh = self.start_kitsh(stdout=subprocess.PIPE)
                    threading.Thread(target=copy, args=(kitsh.stdout, self.terminal.slave), daemon=True).start()
                else:
                    self.start_kitsh()
                self.wait_for(KITSH_PROMPT)
                shown = erased()
                # The prompt takes 2 columns: the tab took 6, all rubbed out.
                self.assertTrue(shown.startswith("\b" * 6 + "log-level\r\n"), repr(shown[:40]))
                self.assertIn(LOG_LEVEL, shown)


if __name__ == "__main__":
    unittest.main()
