"""Shared helpers of the end-to-end tests: run the kitsh program with text on
its standard input and collect what it printed and its exit status.

The program is the one named by the KITSH_BIN environment variable (CTest sets
it); without it, build/cli/kitsh below the repository is used. The kit
emulator of tests/support is importable once this module is imported:

    from kit_emulator import KitEmulator
"""

import dataclasses
import os
import subprocess
import sys
from typing import Optional, Sequence

REPO_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SUPPORT_DIR = os.path.join(REPO_DIR, "tests", "support")
if SUPPORT_DIR not in sys.path:
    sys.path.insert(0, SUPPORT_DIR)

DEFAULT_TIMEOUT = 30.0  # seconds; a run that takes longer is a hang

SUCCESS_LINE = "[CLI CMD]: SUCCESS"
ERROR_LINE = "[CLI CMD]: ERROR"


def kitsh_bin() -> str:
    return os.environ.get("KITSH_BIN") or os.path.join(REPO_DIR, "build", "cli", "kitsh")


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
              cwd: Optional[str] = None) -> KitshRun:
    """Runs kitsh with `args`, feeds it `stdin_text` and waits for it to end.

    Standard input is closed after the text, so the program sees the end of
    input there. Raises subprocess.TimeoutExpired (after killing the program)
    when it does not end within `timeout` seconds.
    """
    proc = subprocess.run([kitsh_bin(), *args], input=stdin_text, capture_output=True, text=True,
                          timeout=timeout, cwd=cwd, check=False)
    return KitshRun(proc.returncode, proc.stdout, proc.stderr)
