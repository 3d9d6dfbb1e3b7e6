"""Shared helpers of the end-to-end tests: run the kitsh program with text on
its standard input and collect what it printed and its exit status.

The program is the one named by the KITSH_BIN environment variable (CTest sets
it); without it, build/kitsh below the repository is used. The kit
emulator of tests/support is importable once this module is imported:

    from kit_emulator import KitEmulator
"""

import codecs
import contextlib
import dataclasses
import errno
import fcntl
import os
import pty
import re
import subprocess
import sys
import termios
import threading
import time
from typing import Dict, List, Optional, Sequence, Tuple

REPO_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SUPPORT_DIR = os.path.join(REPO_DIR, "tests", "support")
if SUPPORT_DIR not in sys.path:
    sys.path.insert(0, SUPPORT_DIR)

from timescale import scaled  # noqa: E402

DEFAULT_TIMEOUT = scaled(30.0)  # seconds; a run that takes longer is a hang

SUCCESS_LINE = "[CLI CMD]: SUCCESS"
ERROR_LINE = "[CLI CMD]: ERROR"

# The name kitsh shows for the emulated kit's default product (32).
PRODUCT = "KYR7350-KIT"
# What kitsh says once on standard error when it cannot write its output,
# before the system's reason.
CANNOT_WRITE = "kitsh: cannot write standard output: "
# Logged when the link drops while no command expects it to.
# What is logged for a link loss nobody asked for; checks that none happened
# look for the words alone, whatever surrounds them.
UNEXPECTED_LOSS_WORDS = "disconnected unexpectedly"
UNEXPECTED_LOSS = f"DevKit {UNEXPECTED_LOSS_WORDS}: no longer connected to a DevKit."


def kitsh_bin() -> str:
    return os.environ.get("KITSH_BIN") or os.path.join(REPO_DIR, "build", "kitsh")


@dataclasses.dataclass
class KitshRun:
    status: int  # the process exit status, 0 to 255 (-1 shows as 255)
    stdout: str
    stderr: str

    def count(self, text: str) -> int:
        """How many lines of standard output are exactly `text`."""
        return self.stdout.splitlines().count(text)

    @property
    def successes(self) -> int:
        return self.count(SUCCESS_LINE)

    @property
    def errors(self) -> int:
        return self.count(ERROR_LINE)


def run_kitsh(stdin_text: str, args: Sequence[str] = ("-d",), timeout: float = DEFAULT_TIMEOUT,
              cwd: Optional[str] = None, program: Optional[str] = None) -> KitshRun:
    """Runs kitsh with `args`, feeds it `stdin_text` and waits for it to end.

    Standard input is closed after the text, so the program sees the end of
    input there. Raises subprocess.TimeoutExpired (after killing the program)
    when it does not end within `timeout` seconds.
    """
    proc = subprocess.run([program or kitsh_bin(), *args], input=stdin_text, capture_output=True, text=True,
                          timeout=timeout, cwd=cwd, check=False)
    return KitshRun(proc.returncode, proc.stdout, proc.stderr)


def tcp_args(port: int) -> Tuple[str, ...]:
    """The options that connect kitsh to a kit at this loopback TCP port."""
    return ("-t", "127.0.0.1", "-p", str(port))


def kit_args(emu) -> Tuple[str, ...]:
    """The options that connect kitsh to an emulated kit over TCP."""
    return tcp_args(emu.port)


def run_with_kit(emu, lines: Sequence[str], **options) -> KitshRun:
    """Runs kitsh connected to `emu` over TCP with these command lines;
    "{port}" in a line stands for the emulator's port."""
    script = "".join(line.replace("{port}", str(emu.port)) + "\n" for line in lines)
    return run_kitsh(script, kit_args(emu), **options)


@contextlib.contextmanager
def closed_pipe():
    """The write end of a pipe whose reader has gone."""
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        yield write_end
    finally:
        os.close(write_end)


def eventually(done, timeout: float = DEFAULT_TIMEOUT) -> bool:
    """Whether `done()` holds within a hang's ceiling."""
    deadline = time.monotonic() + timeout
    while not done():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def open_when_read(fifo: str, timeout: float = DEFAULT_TIMEOUT) -> int:
    """Opens the FIFO for writing once a program has it open for reading,
    which lets that program's open go on: then the program has started and
    waits for what the test writes. Raises AssertionError when no program
    opens it within `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError as error:
            if error.errno != errno.ENXIO:  # ENXIO: no reader yet
                raise
        if time.monotonic() > deadline:
            raise AssertionError(f"nothing opened {fifo} for reading")
        time.sleep(0.01)


def _context_switches(pid: int) -> Dict[int, int]:
    """Each thread's context switches so far, voluntary (it went to sleep) or
    not (it was put aside), from /proc."""
    switches = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status", encoding="ascii") as status:
                switches[int(tid)] = sum(int(count) for name, _, count in (line.partition(":") for line in status)
                                         if name.endswith("ctxt_switches"))
        except OSError:  # the thread has ended
            pass
    return switches


# How long a process is watched for its wake-ups: a window to count in, not
# a time anything takes.
WAKEUP_WINDOW = 1.0
# The most wake-ups of a process that sleeps through that window, but for its
# last steps into the wait, which a busy machine may break up: far below the
# 50 of a look every 20 ms.
ASLEEP_WAKEUPS = 10


def wakeups(pid: int) -> int:
    """How often the threads of process `pid` wake up over the next
    WAKEUP_WINDOW seconds (each time a thread goes back to sleep counts, as
    does a thread started meanwhile)."""
    before = _context_switches(pid)
    time.sleep(WAKEUP_WINDOW)
    after = _context_switches(pid)
    return sum(count - before.get(tid, 0) for tid, count in after.items())


# A prompt at the start of a line.
PROMPT = re.compile(r"(?m)^> ")

LOG_LINE = re.compile(r"^\[\d{4}-\d\d-\d\d [\d:.]+\] \[\w+\] .*\n", re.MULTILINE)


def without_log(output: str) -> str:
    """The output without the log lines that went to the same stream."""
    return LOG_LINE.sub("", output)


def command_results(run, keep_log: bool = False) -> List[Tuple[str, bool]]:
    """(output, succeeded) of each command line of a run (or of its standard
    output), in order, without log lines (other threads may log at any
    moment) unless `keep_log`. The output ends with the framework's newline."""
    stdout = run.stdout if isinstance(run, KitshRun) else run
    found = []
    for block in re.split(r"(?m)^> ", stdout)[1:]:
        output, marker, verdict = (block if keep_log else without_log(block)).rpartition("[CLI CMD]: ")
        if marker:
            found.append((output.removeprefix("\n"), verdict.startswith("SUCCESS")))
    return found


def _take_standard_input_as_terminal() -> None:
    """In the child, in a session of its own: its standard input becomes its
    controlling terminal."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class KitshSession:
    """A kitsh run that a test talks to while it runs: lines go to its standard
    input one at a time, and the test waits for texts to appear on its
    standard output (standard error is merged into it).

        with KitshSession(kit_args(kit)) as session:
            self.assertTrue(session.wait_for("connected @"))
            session.send("quit")
        run = session.result

    With `terminal`, its standard input is a pseudo-terminal in its usual
    line mode, as at an interactive prompt, that does not echo what it gets
    (or, without `canonical`, a terminal that passes on every byte at once).
    There a line is typed only once kitsh shows its prompt, when it reads the
    terminal itself.
    """

    def __init__(self, args: Sequence[str], cwd: Optional[str] = None, program: Optional[str] = None,
                 terminal: bool = False, canonical: bool = True):
        self._terminal = None
        self._lines_typed = 0
        stdin = subprocess.PIPE
        if terminal:
            self._terminal, stdin = pty.openpty()
            settings = termios.tcgetattr(stdin)
            settings[3] &= ~termios.ECHO
            if not canonical:
                settings[3] &= ~termios.ICANON
            termios.tcsetattr(stdin, termios.TCSANOW, settings)
            self.terminal_settings = termios.tcgetattr(stdin)
            self._end_of_input = settings[6][termios.VEOF]  # typed at the start of a line
        self._proc = subprocess.Popen([program or kitsh_bin(), *args], stdin=stdin, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, text=True, cwd=cwd,
                                      # The terminal is kitsh's own, as at a prompt: Ctrl-C signals it.
                                      start_new_session=terminal,
                                      preexec_fn=_take_standard_input_as_terminal if terminal else None)
        # Kept open to read the terminal's settings once kitsh has ended.
        self._terminal_side = stdin if terminal else None
        self._output = ""
        self._output_ended = False
        self._cond = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.result: Optional[KitshRun] = None

    def _read(self) -> None:
        decoder = codecs.getincrementaldecoder("utf-8")("replace")
        fd = self._proc.stdout.fileno()
        while True:
            data = os.read(fd, 4096)
            with self._cond:
                self._output += decoder.decode(data, final=not data)
                self._output_ended = not data
                self._cond.notify_all()
            if not data:
                break

    @property
    def pid(self) -> int:
        return self._proc.pid

    @property
    def output(self) -> str:
        with self._cond:
            return self._output

    def wait_for(self, text: str, timeout: float = DEFAULT_TIMEOUT, count: int = 1) -> bool:
        """Waits until standard output holds `text` at least `count` times."""
        with self._cond:
            return self._cond.wait_for(lambda: self._output.count(text) >= count, timeout)

    def wait_for_any(self, *texts: str, timeout: float = DEFAULT_TIMEOUT) -> bool:
        """Waits until standard output holds one of `texts`."""
        with self._cond:
            return self._cond.wait_for(lambda: any(text in self._output for text in texts), timeout)

    def send(self, line: str) -> None:
        if self._terminal is None:
            self._proc.stdin.write(line + "\n")
            self._proc.stdin.flush()
            return
        self.type(line + "\n")

    def prompts(self) -> int:
        """How many prompts kitsh has shown."""
        return len(PROMPT.findall(self.output))

    def wait_for_prompt(self) -> None:
        """Waits until kitsh shows the prompt for the next line, when it reads
        the terminal itself, or until its output ends."""
        with self._cond:
            if not self._cond.wait_for(lambda: self._output_ended or len(PROMPT.findall(self._output)) > self._lines_typed,
                                       DEFAULT_TIMEOUT):
                raise AssertionError("kitsh showed no prompt in time:\n" + self._output)

    def type(self, keys, lines: int = 1) -> None:
        """Types `keys` (text or bytes, which end `lines` lines) at the
        terminal once kitsh shows the prompt for the next line."""
        self.wait_for_prompt()
        self.paste(keys, lines)

    def paste(self, keys, lines: int = 0) -> None:
        """Writes `keys` (which end `lines` lines) to the terminal at once,
        whatever kitsh is doing."""
        self._lines_typed += lines
        data = keys.encode() if isinstance(keys, str) else keys
        while data:
            data = data[os.write(self._terminal, data):]

    def signal(self, signum: int) -> None:
        """Sends kitsh the signal while it waits for a line at the terminal."""
        self.wait_for_prompt()
        self._proc.send_signal(signum)

    def run(self, command: str, timeout: float = DEFAULT_TIMEOUT) -> Tuple[bool, str]:
        """Sends one command line and waits for its result line: (succeeded,
        what it printed, log lines included, without surrounding line ends)."""
        done = self._result_lines()
        self.send(command)
        with self._cond:
            if not self._cond.wait_for(lambda: self._result_lines_locked() > done, timeout):
                raise AssertionError("kitsh did not finish in time:\n" + self._output)
            output = self._output
        output, _, verdict = output.rpartition("[CLI CMD]: ")
        output = output[output.rfind("\n> ") + 3:]
        return verdict.startswith("SUCCESS"), output.strip("\n")

    def wait_for_results(self, count: int, timeout: float = DEFAULT_TIMEOUT) -> bool:
        """Waits until `count` command lines have ended with their result line."""
        with self._cond:
            return self._cond.wait_for(lambda: self._result_lines_locked() >= count, timeout)

    def _result_lines_locked(self) -> int:
        return self._output.count(SUCCESS_LINE) + self._output.count(ERROR_LINE)

    def _result_lines(self) -> int:
        with self._cond:
            return self._result_lines_locked()

    def finish(self, timeout: float = DEFAULT_TIMEOUT) -> KitshRun:
        """Ends standard input (end of input ends the program) and waits for the end."""
        if self.result is None:
            try:
                if self._terminal is None:
                    self._proc.stdin.close()
                else:
                    self.wait_for_prompt()
                    self.paste(self._end_of_input)
            except OSError:  # already gone
                pass
            try:
                status = self._proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self._proc.kill()
                self._proc.wait()
                raise
            self._reader.join(timeout)
            self._proc.stdout.close()
            if self._terminal is not None:
                self.settings_at_end = termios.tcgetattr(self._terminal_side)
                os.close(self._terminal_side)
                os.close(self._terminal)
            self.result = KitshRun(status, self.output, "")
        return self.result

    def __enter__(self) -> "KitshSession":
        return self

    def __exit__(self, *exc) -> None:
        self.finish()
