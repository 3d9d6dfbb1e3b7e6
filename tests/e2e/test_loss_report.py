"""The report of a link loss as a user meets it: a kit that answers a few
requests and then resets the connection while it floods notifications. Every
command that fails because of the loss comes after exactly one report of it,
a loss taken at the end of input is reported, and a reconnection reports the
old loss before it opens the new link."""

import contextlib
import itertools
import socket
import struct
import threading
import unittest
from typing import Iterator, List, Optional, Sequence

from kitsh_e2e import UNEXPECTED_LOSS, run_kitsh, tcp_args
from kit_emulator import notification_frame, response_frame, stop_listening
from kit_model import KitModel
from kit_protocol import FrameParser, Request, Status, parse_message
from test_link import on_one_cpu
from timescale import rounds, scaled

SHORT_RUNS = 300
CONNECTS = 600
IC_ERROR = 2
IC_ERROR_PAYLOAD = bytes.fromhex("0100030002")
NOTIFICATION_PERIOD = 0.0002  # seconds
# What a command prints when it finds the kit gone: a failed request, the
# connected-kit check, dk status.
FAILURES = ("Request error", "requires a connected DevKit", "but DevKit is currently disconnected")
OPENING = "Opening TCP connection"
# Logged (at debug level) once the link's layers have taken a loss, which must then be reported.
LOSS_TAKEN = "Cancelling all requests in WAITING_RESPONSE or PENDING state"


class ResettingKit:
    """A TCP kit that answers the first requests of each connection (as many
    as the next of `answers`, in turn), resets the connection (SO_LINGER 0)
    right after its last answer, and sends a notification every
    NOTIFICATION_PERIOD meanwhile. Each connection is served on its own
    threads, which the test's CPU pinning does not reach."""

    def __init__(self, answers: Sequence[int]):
        self._answers = itertools.cycle(answers)
        self._server = socket.create_server(("127.0.0.1", 0), backlog=16)
        self._server.settimeout(0.1)
        self.port = self._server.getsockname()[1]
        self._done = threading.Event()
        self._threads: List[threading.Thread] = []
        self._acceptor = threading.Thread(target=self._accept, daemon=True)
        self._acceptor.start()

    def close(self) -> None:
        self._done.set()
        self._acceptor.join()
        for thread in self._threads:
            thread.join()
        stop_listening(self._server)

    def _accept(self) -> None:
        while True:
            if self._done.is_set():
                return
            try:
                connection = self._server.accept()[0]
            except socket.timeout:
                continue
            thread = threading.Thread(target=self._serve, args=(connection, next(self._answers)), daemon=True)
            thread.start()
            self._threads = [t for t in self._threads if t.is_alive()] + [thread]

    def _serve(self, connection: socket.socket, answers: int) -> None:
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        connection.settimeout(scaled(5.0))
        writing = threading.Lock()
        gone = threading.Event()

        def notify() -> None:
            for seq in itertools.count():
                with writing:
                    if gone.is_set():
                        return
                    try:
                        connection.sendall(notification_frame(IC_ERROR, IC_ERROR_PAYLOAD, seq=seq & 0xFF))
                    except OSError:
                        return
                if gone.wait(NOTIFICATION_PERIOD):
                    return

        notifier = threading.Thread(target=notify, daemon=True)
        notifier.start()
        try:
            self._answer(connection, answers, writing)
        finally:
            with writing:
                gone.set()
                connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                connection.close()
            notifier.join()

    def _answer(self, connection: socket.socket, answers: int, writing: threading.Lock) -> None:
        model = KitModel()
        parser = FrameParser()
        while answers and not self._done.is_set():
            try:
                data = connection.recv(4096)
            except OSError:
                return
            if not data:
                return
            for raw in parser.feed(data):
                message = parse_message(raw)
                if message is None or not answers:
                    continue
                request = Request(message.msg_id, message.seq, message.payload)
                handler = model.handler(request.cmd_id)
                status, payload = handler(None, request) if handler else (Status.NOT_SUPPORTED, b"")
                try:
                    with writing:
                        connection.sendall(response_frame(request, status, payload))
                except OSError:  # kitsh went first
                    return
                answers -= 1


@contextlib.contextmanager
def resetting_kit(answers: Sequence[int]) -> Iterator[ResettingKit]:
    kit = ResettingKit(answers)
    try:
        yield kit
    finally:
        kit.close()


def wrong_report(output: str) -> Optional[str]:
    """What is wrong with the loss reports of one run's output; None when
    nothing is. A run in which nothing failed and no loss was taken may
    report none: the end closed the link first."""
    reports = output.count(UNEXPECTED_LOSS)
    failed = [failure for failure in FAILURES if failure in output]
    if reports > 1 or ((failed or LOSS_TAKEN in output) and reports == 0):
        return f"reported {reports} times"
    early = [failure for failure in failed if failure in output[:output.find(UNEXPECTED_LOSS)]]
    return f"{early} before the report" if early else None


class LossReportTest(unittest.TestCase):
    def test_a_command_that_fails_by_the_loss_comes_after_its_one_report(self):
        script = "log-level trace\ndk status\nmode show\nquit\n"
        wrong = []
        failed_runs = 0
        # The information request of the connection, then dk status's or also
        # mode show's: the loss comes before a command or at the end of input.
        with resetting_kit(answers=(2, 3)) as kit, on_one_cpu():
            for run_ in range(rounds(SHORT_RUNS)):
                output = run_kitsh(script, tcp_args(kit.port)).stdout
                failed_runs += any(failure in output for failure in FAILURES)
                what = wrong_report(output)
                if what:
                    wrong.append((run_, what, output))
        self.assertGreater(failed_runs, 0, "the kit's resets failed no command")
        self.assertEqual([(run_, what) for run_, what, _ in wrong], [],
                         f"of {failed_runs} runs with a failure; the first:\n{wrong[0][2][-4000:] if wrong else ''}")

    def test_dk_connect_reports_the_old_loss_before_it_opens_the_new_link(self):
        script = "log-level info\n" + "dk connect\n" * rounds(CONNECTS)
        # One answer: the kit's information that the connected line shows.
        with resetting_kit(answers=(1,)) as kit, on_one_cpu():
            output = run_kitsh(script, tcp_args(kit.port), timeout=scaled(60.0)).stdout
        # From one opening to the next: a connection that opened and was
        # answered had its loss reported, once, before the next opening.
        connections = output.split(OPENING)[1:-1]
        answered = [text for text in connections if "] connected @ [" in text]
        self.assertGreater(len(answered), 0, output[-3000:])
        unreported = [index for index, text in enumerate(connections)
                      if "] connected @ [" in text and text.count(UNEXPECTED_LOSS) != 1]
        self.assertEqual(unreported[:5], [], f"{len(unreported)} of {len(answered)} connections; first:\n" +
                         (connections[unreported[0]] if unreported else ""))


if __name__ == "__main__":
    unittest.main()
