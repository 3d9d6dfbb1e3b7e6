"""The program's command loop over a pipe, without a kit, and against the
emulated kit: one command a line, each word as typed."""

import os
import signal
import tempfile
import termios
import time
import unittest

from kitsh_e2e import DEFAULT_TIMEOUT, ERROR_LINE, SUCCESS_LINE, KitshSession, command_results, kit_args, run_kitsh, run_with_kit
from kit_emulator import KitEmulator
from kit_features.gpio import GET_GPIO_STATUS
from kit_features.ram import IC_RAM_WORDS, READ_RAM, WRITE_RAM, ram_words
from kit_model import GET_DEVKIT_INFO, LIST_FILES, SET_REGISTER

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


SCRIPT_NAME = "lines.kitsh"


def run_script(emu: KitEmulator, lines):
    """Runs the lines as a fail-fast script connected to the kit, in a folder
    of its own; returns the run, each line's (output, succeeded) and the
    names of the files the lines left in the folder."""
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, SCRIPT_NAME), "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in lines))
        run = run_kitsh("", (*kit_args(emu), "-f", SCRIPT_NAME), cwd=folder)
        files = sorted(set(os.listdir(folder)) - {SCRIPT_NAME})
    return run, script_results(run.stdout), files


class OneCommandPerLineTest(unittest.TestCase):
    """A line is one command, which runs only once the whole line is accepted."""

    # A line whose words after a complete command are refused runs nothing:
    # (line, what the parser says of the words nobody takes).
    REFUSED = [
        ("mode show # then config reset", "The following arguments were not expected: # then config reset"),
        ("mode show # config save", "The following arguments were not expected: # config save"),
        ("register write 0 --reg 1 -v 2 mode show --bogus",
         "The following arguments were not expected: mode show --bogus"),
        ("dk status config reset", "The following arguments were not expected: config reset"),
        ("log-level info log-level", "The following argument was not expected: log-level"),
        ("config save dk reset", "The following arguments were not expected: dk reset"),
        ("Mode Show CONFIG RESET", "The following arguments were not expected: CONFIG RESET"),
        # The second command would be refused for its own missing value.
        ("config save register write 0 --reg 1",
         "The following arguments were not expected: register write 0 --reg 1"),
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
            run, lines, _ = run_script(emu, [line])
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


def refused(message: str) -> str:
    return message + "\n" + USAGE_HINT


def unexpected(word: str) -> str:
    return refused(f"The following argument was not expected: {word}")


def after_quote(word: str) -> str:
    return refused(f"Text right after a closing quote: {word} (a quoted word ends at its closing quote)")


class WordsAsTypedTest(unittest.TestCase):
    """A line runs with its words as typed, or is refused and sends nothing."""

    MARK_REFUSED = unexpected("--")
    FW_SHOW_HELP = (
        "Get and print DevKit firmware information\n"
        "Usage: fw show [OPTIONS]\n\n"
        "Options:\n"
        "  -h,--help                   Print this help message and exit\n"
        "  --json                      Output result to JSON object (compact)\n"
        "  --json-pretty               Output result to JSON object (pretty format)\n\n")
    WRITE_10 = [(GET_DEVKIT_INFO, b""), (SET_REGISTER, bytes.fromhex("000A0002"))]
    READ_4 = [(GET_DEVKIT_INFO, b""), (READ_RAM, bytes.fromhex("0000000004"))]  # 4 bytes at 0 of slot 0
    EMPTY_FILE_NAME = refused("--file: The file name is empty")
    UNHIDDEN = '{"files":[{"name":"click.wav","type":"Waveform"},{"name":"notes.txt","type":""}]}\n'

    # (line, the script's exit status, the line's output, the requests it
    # sends, then the names of the files it writes in its working folder, if any)
    ROWS = [
        # A "--" before the command word, also after a flag.
        ("-- config reset", 109, MARK_REFUSED, []),
        ("-- register write 0 --reg 1 -v 2", 109, MARK_REFUSED, []),
        ("--", 109, MARK_REFUSED, []),
        ("-h -- config reset", 109, MARK_REFUSED, []),
        # Text right after a closing quote; a quoted word followed by a blank still reads.
        ("register write 0 --reg '1'0 -v 2", 111, after_quote("'1'0"), []),
        ('register write 0 --reg="1"0 -v 2', 111, after_quote('"1"0'), []),
        ("shell echo 'a'b", 111, after_quote("'a'b"), []),
        ('shell echo "a"b', 111, after_quote('"a"b'), []),
        ("register write 0 --reg '10' -v 2", 0, "\n", WRITE_10),
        ('register write 0 --reg="10" -v 2', 0, "\n", WRITE_10),
        ("shell echo 'a' b", 0, "a b\n\n\n", []),
        # An '=' before a quote is a blank only in an option typed --name="value".
        ("shell 'echo --format=\"%h\"'", 0, "--format=%h\n\n\n", []),
        ("shell 'printf \"[%s]\" --x=\"b c\"'", 0, "[--x=b c]\n\n", []),
        ("gpio status --json -f 'a-b=\"c\".json'", 0, "\n", [(GET_GPIO_STATUS, b"")], 'a-b="c".json'),
        ('shell echo a-b="c"', 0, "a-b=c\n\n\n", []),
        # A whole quoted word that is an option with its value reads as the unquoted one; as a value it stays as
        # typed, and so does one that is no option.
        ("gpio status --json '-f=q.json'", 0, "\n", [(GET_GPIO_STATUS, b"")], "q.json"),
        ("gpio status --json -f '-f=q.json'", 0, "\n", [(GET_GPIO_STATUS, b"")], "-f=q.json"),
        ("shell 'echo -f=x'", 0, "-f=x\n\n\n", []),
        # A NUL byte.
        ("shell echo a\0b", 111, refused("The line holds a NUL byte (byte 13 of the line)"), []),
        ("register write 0 --reg 1 -v 2\0", 111, refused("The line holds a NUL byte (byte 30 of the line)"), []),
        # A help flag, and a stray word, before the command word: the word is
        # refused whatever the command lacks, and a help flag wins over it.
        ("fw -h show", 0, FW_SHOW_HELP, []),
        ("bogus mode show", 109, unexpected("bogus"), []),
        ("help mode", 109, unexpected("help"), []),
        ("help ram write", 109, unexpected("help"), []),
        ("help fw show -h", 0, FW_SHOW_HELP, []),
        # An option the command does not take is not the root's help flag.
        ("register write 0 --reg 1 -v 2 --list-commands", 109, unexpected("--list-commands"), []),
        # Square brackets are characters of a word, never a list of values.
        ("shell echo '[x]' y", 0, "[x] y\n\n\n", []),
        ("shell echo a '[]' b", 0, "a [] b\n\n\n", []),
        ("shell echo [a,b] \"[d,e]\"", 0, "[a,b] [d,e]\n\n\n", []),
        ("register read 0 -r '[5,6]'", 104, refused("Could not convert: --registers = [5,6]"), []),
        ("register read 0 --registers=[5]", 104, refused("Could not convert: --registers = [5]"), []),
        ("mode show '[x]'", 109, unexpected("[x]"), []),
        # A short option typed -n=value, as its long form typed --name=value, a flag's too; controls:
        # --reg=10 and --all=false.
        ("register write 0 --reg=10 -v=2", 0, "\n", WRITE_10),
        ("gpio status --json -f=g.json", 0, "\n", [(GET_GPIO_STATUS, b"")], "g.json"),
        ('file list -a="false" --json', 0, UNHIDDEN, [(LIST_FILES, b"")]),
        ("file list --all=false --json", 0, UNHIDDEN, [(LIST_FILES, b"")]),
        ('mode show --json="true"', 0, '{"mode":"Haptic"}\n', [(GET_DEVKIT_INFO, b"")]),
        ("dk connect -f=x]", 104, refused("Could not convert: --force = x]"), []),
        # A "--" that is an option's value ends no options; control: --file=--.
        ("ram read 0 -f=-- -l=4 --json", 0, "\n", READ_4, "--"),
        ("ram read 0 -f -- -l=4 --json", 0, "\n", READ_4, "--"),
        ("ram read 0 --file=-- --length=4 --json", 0, "\n", READ_4, "--"),
        # An empty value typed after '=' is the option's, never the next word: a file option refuses it,
        # a text option takes it, a number is none.
        ("gpio status --json --file= --json-pretty", 105, EMPTY_FILE_NAME, []),
        ('gpio status --json --file="" --json-pretty', 105, EMPTY_FILE_NAME, []),
        ("gpio status --json -f= --json-pretty", 105, EMPTY_FILE_NAME, []),
        ('gpio status --json -f=""', 105, EMPTY_FILE_NAME, []),
        ("ram write 0 --data= --address 0", 0, "Blob: \n\n", [(WRITE_RAM, bytes.fromhex("000100000000"))]),
        ("fifo play -w= -c 0", 105, refused("--waveFile: File does not exist: "), []),
        ("register write 0 --reg= -v 2", 104, refused("Could not convert: --reg = "), []),
        # A refusal names its option, one kept out of the help too.
        ("dk connect -t", 114, refused("--tcp: 1 required TEXT missing"), []),
        ("dk connect -t 127.0.0.1 -p", 114, refused("--port: 1 required UINT missing"), []),
        ("dk connect -t 127.0.0.1 -p=", 104, refused("Could not convert: --port = "), []),
        ("dk sleep -s", 114, refused("--slot: 1 required UINT missing"), []),
        # Any other word with an '=' reaches its command, or its refusal, as typed.
        ("shell -- echo -DNAME=1 -std=c99 --x=1", 0, "-DNAME=1 -std=c99 --x=1\n\n\n", []),
        ('shell -- echo -DNAME="x y" z', 0, "-DNAME=x y z\n\n\n", []),
        ("piezo setRange 0 1 -2500=2500", 104, refused("Could not convert: min = -2500=2500"), []),
        ("mode show -x=3", 109, unexpected("-x=3"), []),
        # A refusal names every word it refuses, as typed.
        ("mode show x] y z", 109, refused("The following arguments were not expected: x] y z"), []),
        ("help ] x", 109, refused("The following arguments were not expected: help ] x"), []),
        ("register write 0 --reg 1 -v x] y", 104, refused("Could not convert: --value = x]"), []),
        ("mode change [x] y", 105, refused(
            "MODE: Check [x] value in {Haptic->0,Audio->1,Storage->2,Other->3} OR {0,1,2,3} FAILED"), []),
    ]

    # The script's second line, which runs only when the row's line succeeded, and its result.
    NEXT_LINE = "log-level"
    NEXT_RESULT = ("Current log level: warn (3)\n\n", True)

    def test_each_line_as_a_script(self):
        with KitEmulator() as emu:
            for line, status, output, requests, *files in self.ROWS:
                with self.subTest(line=line):
                    emu.clear_requests()
                    run, lines, written = run_script(emu, [line, self.NEXT_LINE])
                    self.assertEqual(written, files, run.stdout)
                    self.assertEqual(run.status, status, run.stdout)
                    expected = [(output, True), self.NEXT_RESULT] if status == 0 else [(output, False)]
                    self.assertEqual(lines, expected, run.stdout)
                    sent = [(r.cmd_id, r.payload) for r in emu.requests()]
                    self.assertEqual(sent, [(GET_DEVKIT_INFO, b"")] + requests, run.stdout)  # after the start-up's


def ram_write_line(length: int, words: int) -> str:
    """`ram write` of the words 0, 1, 2, ... at address 0 of slot 0, blanks
    added before --data to make it `length` bytes long."""
    line = "ram write 0 --address 0 --data 0x" + "".join(f"{word:04x}" for word in range(words))
    return line.replace(" --data", " " * (length - len(line) + 1) + "--data")


class TerminalLineTest(unittest.TestCase):
    """At a terminal kitsh reads the keys itself while it waits for a line, so
    the terminal keeps no line and cuts none: a line of any length runs whole,
    as it stands after its editing."""

    LENGTH = 10000
    WORDS = IC_RAM_WORDS  # a whole IC RAM
    CUT = ("Line too long for the terminal: this line was typed while a command ran, when the terminal "
           "passes on at most 4095 bytes of a line and drops the rest, so it may have been cut, and it did not "
           "run. Type it again at the prompt, where a line of any length is read whole\n")
    LOG_LEVEL = "Current log level: warn (3)"

    def assert_ram_holds_the_line(self, emu):
        self.assertEqual(ram_words(emu.model, 0, 0, self.WORDS), list(range(self.WORDS)))

    def test_a_long_line_typed_at_the_prompt_runs_whole_as_it_stands_after_editing(self):
        line = ram_write_line(self.LENGTH, self.WORDS)
        for canonical in (True, False):
            with self.subTest(canonical=canonical), KitEmulator() as emu, \
                    KitshSession(kit_args(emu), terminal=True, canonical=canonical) as session:
                keys = session.terminal_settings[6]
                erase, word_erase, kill = keys[termios.VERASE], keys[termios.VWERASE], keys[termios.VKILL]
                # Not hexadecimal until the last two characters are erased.
                ok, output = session.run(line + "zz" + erase.decode() * 2)
                self.assertTrue(ok, output[-200:])
                self.assert_ram_holds_the_line(emu)
                for typed in (f"log-level bogus{word_erase.decode()}", f"dk bogus{kill.decode()}log-level"):
                    self.assertEqual(session.run(typed), (True, self.LOG_LEVEL), typed)
            # The end of input (Ctrl-D on an empty line) ends kitsh.
            self.assertEqual(session.result.status, 0, session.result.stdout[-300:])

    def test_a_line_typed_while_a_command_runs_runs_whole_unless_the_terminal_may_have_cut_it(self):
        long_line = ram_write_line(5000, self.WORDS)
        for canonical in (True, False):
            with self.subTest(canonical=canonical), tempfile.TemporaryDirectory() as folder, KitEmulator() as emu, \
                    KitshSession(kit_args(emu), cwd=folder, terminal=True, canonical=canonical) as session:
                # A command that runs until the test lets it end.
                session.send("shell -- touch started; while [ ! -e go ]; do sleep 0.01; done")
                deadline = time.monotonic() + DEFAULT_TIMEOUT
                while not os.path.exists(os.path.join(folder, "started")):
                    self.assertLess(time.monotonic(), deadline, session.output)
                    time.sleep(0.01)
                session.paste(long_line + "\nlog-level\n", lines=2)
                open(os.path.join(folder, "go"), "w").close()
                self.assertTrue(session.wait_for_results(3), session.output[-300:])
                results = command_results(session.output)
                if canonical:  # the terminal kept 4095 bytes of the long line
                    self.assertEqual(results[-2:], [(self.CUT, False), (self.LOG_LEVEL + "\n\n", True)])
                    self.assertEqual(emu.requests(WRITE_RAM), [])
                else:  # a terminal that passes on every byte cuts nothing
                    self.assertEqual([ok for _, ok in results[-2:]], [True, True], results[-2:])
                    self.assert_ram_holds_the_line(emu)

    def test_a_paste_that_changes_the_terminal_before_a_long_line_runs_the_line_whole_or_not_at_all(self):
        line = ram_write_line(self.LENGTH, self.WORDS)
        with KitEmulator() as emu, KitshSession(kit_args(emu), terminal=True) as session:
            session.type(f"shell -- stty -icanon\n{line}\nlog-level\n", lines=3)
            self.assertTrue(session.wait_for_results(3), session.output[-300:])
            results = command_results(session.output)[-2:]
            if results[0][1]:
                self.assert_ram_holds_the_line(emu)
            else:
                self.assertEqual(results[0], (self.CUT, False))
                self.assertEqual(emu.requests(WRITE_RAM), [])

    def test_a_command_that_waits_for_enter_takes_only_its_line_of_a_paste(self):
        with KitEmulator() as emu, KitshSession(kit_args(emu), terminal=True) as session:
            session.type("register read 0 -c -r 5\n\nlog-level\n", lines=2)
            self.assertTrue(session.wait_for_results(2), session.output[-300:])
            self.assertEqual([ok for _, ok in command_results(session.output)], [True, True], session.output[-300:])

    def test_the_terminal_is_left_as_it_was_on_every_way_out(self):
        ways_out = [
            ("quit", lambda session: session.send("quit"), 0),
            ("end of input", lambda session: None, 0),
            ("Ctrl-C", lambda session: session.type(b"\x03", 0), -signal.SIGINT),
            ("SIGTERM", lambda session: session.signal(signal.SIGTERM), -signal.SIGTERM),
            ("SIGHUP", lambda session: session.signal(signal.SIGHUP), -signal.SIGHUP),
        ]
        for name, leave, status in ways_out:
            with self.subTest(name), KitshSession(("-d",), terminal=True) as session:
                self.assertEqual(session.run("log-level"), (True, self.LOG_LEVEL))
                leave(session)
                self.assertEqual(session.finish().status, status, session.output[-300:])
                self.assertEqual(session.settings_at_end, session.terminal_settings)

    def test_a_script_runs_a_long_line_whole_while_standard_input_is_a_terminal(self):
        line = ram_write_line(self.LENGTH, self.WORDS)
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, SCRIPT_NAME), "w", encoding="utf-8") as f:
                f.write(line + "\n")
            for from_prompt in (True, False):
                with self.subTest(from_prompt=from_prompt), KitEmulator() as emu:
                    args = kit_args(emu) if from_prompt else (*kit_args(emu), "-f", SCRIPT_NAME)
                    with KitshSession(args, cwd=folder, terminal=True) as session:
                        if from_prompt:
                            self.assertEqual(session.run(f"script {SCRIPT_NAME}")[0], True, session.output[-300:])
                    self.assertEqual(session.result.status, 0, session.output[-300:])
                    self.assert_ram_holds_the_line(emu)


if __name__ == "__main__":
    unittest.main()
