"""The program from start to end against the emulated kit over loopback:
program options, start-up banner and connection, script runs, notifications
and link losses while it runs."""

import os
import socket
import tempfile
import unittest

from kitsh_e2e import PRODUCT, UNEXPECTED_LOSS, KitshSession, kit_args, run_kitsh, tcp_args
from kit_emulator import KitEmulator
from kit_model import GET_DEVKIT_INFO

TITLE = "Kitsh - version 1.4.0+0.c695acf"
HINTS = (
    'Enter "quit", "q" or "exit" to exit from the program.\n'
    'Enter "help" or  "h" to see the list of commands available (first level only).\n'
    'Enter "help-details" or "d" to see the list of commands available (recursively call subcommands help).\n'
    "\n"
)
NO_KIT = "No DevKit connected\n"


def connected_line(port: int) -> str:
    return f"DevKit [{PRODUCT}] connected @ [Tcp remote: 127.0.0.1:{port}]\n"


def free_port() -> int:
    """A loopback port that nothing listens on (it was free a moment ago)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class StartUpTest(unittest.TestCase):
    def setUp(self):
        self.kit = KitEmulator("tcp")
        self.addCleanup(self.kit.stop)

    def test_connects_over_tcp_after_the_banner(self):
        run = run_kitsh("quit\n", kit_args(self.kit))
        self.assertEqual(run.status, 0, run.stdout)
        self.assertIn("\n\n\n" + TITLE + "\n\n" + HINTS + connected_line(self.kit.port) + "\n", run.stdout)
        self.assertEqual(self.kit.connections, 1)

    def test_start_without_a_connected_kit(self):
        cases = [
            ("-d", ["-d", *kit_args(self.kit)]),
            ("unreachable port", tcp_args(free_port())),
            ("serial port that is no kit", ["-c", "/dev/kitsh-no-such-port"]),
            ("empty address still means TCP", ["-t", "", "-p", str(self.kit.port), "-c", "/dev/ttyACM0"]),
        ]
        for name, args in cases:
            with self.subTest(name):
                run = run_kitsh("quit\n", args)
                self.assertEqual(run.status, 0, run.stdout)
                # The link may log why it could not open, between the hints and the verdict.
                self.assertIn(HINTS, run.stdout)
                self.assertIn("\n" + NO_KIT + "\n> ", run.stdout[run.stdout.index(HINTS) + len(HINTS) - 1:])
                self.assertNotIn("CONNECTION FAILED", run.stdout)
                if name == "-d":
                    self.assertIn(HINTS + NO_KIT + "\n> ", run.stdout)
        self.assertEqual(self.kit.connections, 0)

    def test_tcp_wins_over_a_serial_port(self):
        run = run_kitsh("quit\n", ["-c", "/dev/ttyACM0", *kit_args(self.kit)])
        self.assertIn(connected_line(self.kit.port), run.stdout)

    def test_default_tcp_port(self):
        try:
            kit = KitEmulator("tcp", port=8282)
        except OSError:
            self.skipTest("port 8282 is in use")
        with kit:
            run = run_kitsh("quit\n", ["-t", "127.0.0.1"])
        self.assertIn(connected_line(8282), run.stdout)

    def test_version_prints_the_title_alone(self):
        run = run_kitsh("", ["--version", *kit_args(self.kit)])
        self.assertEqual((run.status, run.stdout), (0, TITLE + "\n"))
        self.assertEqual(self.kit.connections, 0)

    def test_help_and_bad_arguments_end_before_the_banner(self):
        run = run_kitsh("", ["-h"])
        self.assertEqual(run.status, 0)
        for shown in ("-c,--comPort", "-f,--file", "-d ", "--version"):
            self.assertIn(shown, run.stdout)
        for hidden in ("--tcp", "--port"):
            self.assertNotIn(hidden, run.stdout)
        self.assertNotIn(TITLE, run.stdout)

        run = run_kitsh("", ["--no-such-option"])
        self.assertNotEqual(run.status, 0)
        self.assertEqual(run.stdout, "")
        self.assertIn("--no-such-option", run.stderr)

    def test_failing_kit_information_at_start_up_ends_the_program(self):
        self.kit.set_answer(GET_DEVKIT_INFO, b"", status=2)
        run = run_kitsh("help\n", kit_args(self.kit))
        self.assertEqual(run.status, 255, run.stdout)
        # No part of the connected line is written before its name is known,
        # so every log record after the hints is a line of its own.
        self.assertIn(HINTS, run.stdout)
        after_hints = run.stdout[run.stdout.index(HINTS) + len(HINTS):]
        self.assertNotIn("DevKit [", after_hints)
        self.assertRegex(after_hints, r"(?m)^\[[\d\-: .]+\] \[critical\] Uncaught exception Request error : ")
        self.assertNotIn("> ", run.stdout)


class ScriptTest(unittest.TestCase):
    def run_script(self, text: str, args=("-d",)):
        with tempfile.NamedTemporaryFile("w", suffix=".ksh", delete=False) as script:
            script.write(text)
        self.addCleanup(os.unlink, script.name)
        return script.name, run_kitsh("", [*args, "-f", script.name])

    def closing_block(self, path: str, commands: int, successes: int, failures: int) -> str:
        return (f"End of script [{path}]\nNumber of commands: [{commands}]\nNumber of success: [{successes}]\n"
                f"Number of failures: [{failures}] (fail-fast)\n")

    def test_script_stops_at_the_first_failing_command(self):
        path, run = self.run_script("help\n# a comment\n   \nnonsense\nhelp\n")
        self.assertEqual(run.status, 109, run.stdout)  # the parser's code for an unexpected word
        self.assertIn(f"Running script [{path}]\n", run.stdout)
        self.assertIn(self.closing_block(path, 3, 2, 1), run.stdout)
        self.assertEqual((run.successes, run.errors), (2, 1))
        self.assertLess(run.stdout.index(NO_KIT), run.stdout.index("Running script ["))

    def test_exit_word_ends_the_script_with_success(self):
        path, run = self.run_script("help\nquit\nnonsense\n")
        self.assertEqual(run.status, 0, run.stdout)
        self.assertIn(self.closing_block(path, 2, 1, 0), run.stdout)
        self.assertNotIn("nonsense", run.stdout)

    def test_script_with_a_connected_kit(self):
        with KitEmulator("tcp") as kit:
            path, run = self.run_script("help\n", kit_args(kit))
        self.assertEqual(run.status, 0, run.stdout)
        self.assertLess(run.stdout.index(connected_line(kit.port)), run.stdout.index("Running script ["))
        self.assertIn(self.closing_block(path, 1, 1, 0), run.stdout)

    def test_missing_script_file(self):
        path = os.path.join(tempfile.gettempdir(), "kitsh-no-such-script.ksh")
        run = run_kitsh("", ["-d", "-f", path])
        self.assertEqual(run.status, 255, run.stdout)
        self.assertIn(HINTS + NO_KIT + "\n" + f"Failed to open script file [{path}]\n", run.stdout)
        self.assertNotIn("Running script [", run.stdout)
        self.assertNotIn("End of script [", run.stdout)


class RunningSessionTest(unittest.TestCase):
    def setUp(self):
        self.kit = KitEmulator("tcp")
        self.addCleanup(self.kit.stop)
        self.session = KitshSession(kit_args(self.kit))
        self.addCleanup(self.session.finish)
        self.assertTrue(self.session.wait_for(connected_line(self.kit.port)), self.session.output)
        self.assertTrue(self.session.wait_for("> "), self.session.output)

    def test_notifications_are_printed_as_blocks(self):
        self.assertTrue(self.kit.notify(2, bytes([0x01, 0x00, 0x03, 0x00, 0x02])))
        self.assertTrue(self.kit.notify(7))
        closing = "*****************************\n"
        self.assertTrue(self.session.wait_for(closing, count=2), self.session.output)
        self.assertIn(
            "*** Notification received ***\n"
            "Notification ID: EventId_IcError\n"
            "Notification payload: Slot ID: 1\n"
            "Error: SHORT_CIRCUIT, State: ACTIVE\n" + closing +
            "*** Notification received ***\n"
            "Notification ID: \n" + closing,
            self.session.output)
        run = self.session.finish()
        self.assertEqual(run.status, 0)

    def test_link_loss_nobody_asked_for_is_reported(self):
        self.assertTrue(self.kit.drop())
        self.assertTrue(self.session.wait_for(UNEXPECTED_LOSS), self.session.output)
        self.session.send("quit")
        self.assertEqual(self.session.finish().status, 0)


if __name__ == "__main__":
    unittest.main()
