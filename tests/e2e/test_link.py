"""The device link as a user meets it: reconnections after a link lost in the
middle of a frame, the report of a link loss that ends a command, a kit
that goes while it is being connected, `dk connect` on a kit that goes
while the command checks it or right after it answered, and the signals
that kitsh's own threads leave to the main thread."""

import contextlib
import os
import signal
import socket
import struct
import tempfile
import threading
import time
import unittest

from kitsh_e2e import (DEFAULT_TIMEOUT, ERROR_LINE, PRODUCT, SUCCESS_LINE, UNEXPECTED_LOSS, KitshSession,
                       command_results, kit_args, run_kitsh, run_with_kit)
from kit_emulator import KitEmulator, response_frame, stop_listening
from kit_model import ENABLE_IC_SLEEP, GET_DEVKIT_INFO, RESET_DEVKIT
from timescale import rounds, scaled

ROUNDS = 20
# Each of these starts kitsh, or connects it, over and over: a slower tree runs fewer.
SCRIPT_RUNS = rounds(50)
CONNECT_STORM = rounds(2000)
RESET_STORM = rounds(3000)
STORM_CEILING = scaled(120)
IC_ERROR = 2
# Of this notification's 16-byte frame the kit sends only the first 8 before it goes.
PARTIAL_PAYLOAD = bytes.fromhex("0100030002")
PARTIAL_KEEP = 8


def send_partial_frame(emu: KitEmulator) -> None:
    if not emu.notify(IC_ERROR, PARTIAL_PAYLOAD, truncate=PARTIAL_KEEP):
        raise AssertionError("the emulated kit has no peer")


def reset_after_a_partial_frame(emulator: KitEmulator, request):
    """The kit answers the reset, starts a frame, and restarts in the middle of it."""
    emulator.send_raw(response_frame(request))
    send_partial_frame(emulator)
    emulator.drop_after_answer()
    return None


@contextlib.contextmanager
def kit_that_closes_at_once(reset: bool = False):
    """A TCP port whose kit takes each connection and closes it at once, or
    resets it (so that kitsh's next write fails); yields the port."""
    server = socket.create_server(("127.0.0.1", 0), backlog=128)
    server.settimeout(0.1)
    done = threading.Event()

    def close_each():
        while not done.is_set():
            try:
                connection = server.accept()[0]
            except socket.timeout:
                continue
            if reset:
                connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            connection.close()

    closer = threading.Thread(target=close_each, daemon=True)
    closer.start()
    try:
        yield server.getsockname()[1]
    finally:
        done.set()
        closer.join()
        stop_listening(server)


@contextlib.contextmanager
def on_one_cpu():
    """Programs started meanwhile run on one CPU (they inherit this thread's
    affinity), where the kit's receive thread and the connecting thread take
    turns and a loss lands inside a connect far more often."""
    allowed = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {min(allowed)})
    try:
        yield
    finally:
        os.sched_setaffinity(0, allowed)


class LinkLostWhileConnectingTest(unittest.TestCase):
    def test_every_connect_to_a_kit_that_goes_at_once_ends_reported_or_failed(self):
        with kit_that_closes_at_once() as port, on_one_cpu():
            lines = f"dk connect -f -t 127.0.0.1 -p {port}\n" * CONNECT_STORM + "dk status\n"
            run = run_kitsh(lines, timeout=STORM_CEILING)

        self.assertEqual(run.stdout.count("TIMEOUT"), 0, "connects left connected over a closed link")
        failed = run.stdout.count(f"CONNECTION FAILED: Can't connect to DevKit @ [127.0.0.1:{port}]")
        lost = run.stdout.count(UNEXPECTED_LOSS)
        self.assertEqual(failed + lost, CONNECT_STORM, f"{failed} failed, {lost} reported lost")
        self.assertEqual((run.errors, run.successes), (CONNECT_STORM, 1))
        self.assertIn(f"Stack built for DevKit @ [Tcp remote: 127.0.0.1:{port}] but DevKit is currently disconnected",
                      command_results(run)[-1][0])


class FailedWriteIsALinkLossTest(unittest.TestCase):
    def test_every_connect_to_a_kit_that_resets_at_once_ends_reported_or_failed(self):
        with kit_that_closes_at_once(reset=True) as port, on_one_cpu():
            connect = f"dk connect -f -t 127.0.0.1 -p {port}\n"
            run = run_kitsh((connect + "dk status\n") * RESET_STORM, timeout=STORM_CEILING)

        failed = f"CONNECTION FAILED: Can't connect to DevKit @ [127.0.0.1:{port}]"
        disconnected = f"Stack built for DevKit @ [Tcp remote: 127.0.0.1:{port}] but DevKit is currently disconnected"
        outputs = command_results(run, keep_log=True)
        self.assertEqual(len(outputs), 2 * RESET_STORM, run.stdout[-2000:])
        wrong = [(index, output) for index, (output, ok) in enumerate(outputs[0::2])
                 if ok or output.count(UNEXPECTED_LOSS) + output.count(failed) != 1]
        self.assertEqual(wrong[:3], [], f"{len(wrong)} of {RESET_STORM} connects not reported once")
        still_connected = [output for output, ok in outputs[1::2] if not ok or disconnected not in output]
        self.assertEqual(still_connected[:3], [], f"{len(still_connected)} statuses not disconnected")


class LinkLostMidFrameTest(unittest.TestCase):
    def test_dk_connect_after_each_loss(self):
        with KitEmulator() as emu, KitshSession(kit_args(emu)) as session:
            self.assertTrue(session.wait_for("connected @"), session.output)
            for round_ in range(ROUNDS):
                send_partial_frame(emu)
                emu.drop()
                self.assertTrue(session.wait_for(UNEXPECTED_LOSS, count=round_ + 1), session.output)
                ok, output = session.run(f"dk connect -t 127.0.0.1 -p {emu.port}")
                self.assertTrue(ok, f"round {round_}:\n{output}")
                self.assertIn(f"DevKit [{PRODUCT}] connected @ ", output)
            self.assertEqual(emu.connections, ROUNDS + 1)

    def test_first_command_after_each_dk_reset(self):
        with KitEmulator() as emu:
            emu.set_handler(RESET_DEVKIT, reset_after_a_partial_frame)
            run = run_with_kit(emu, ["dk reset", "dk status"] * ROUNDS, timeout=STORM_CEILING)
            self.assertEqual(emu.connections, ROUNDS + 1)

        connected = f"Connected to DevKit [{PRODUCT}] @ [Tcp remote: 127.0.0.1:{emu.port}]\n\n"
        self.assertEqual(command_results(run), [("The DevKit was reset.\n\n", True), (connected, True)] * ROUNDS,
                         run.stdout)


def restart_at_the_next_information_request(answer_first: bool):
    """A handler for the start-up's information request: it is answered, and
    the kit restarts at the next one (once it has answered it when
    `answer_first`)."""
    def start_up(emulator: KitEmulator, request):
        emulator.reset_behaviour(GET_DEVKIT_INFO)
        emulator.drop_after_request(GET_DEVKIT_INFO, answer_first)
        return emulator.model.handler(GET_DEVKIT_INFO)(emulator, request)
    return start_up


class DkConnectOnAKitThatRestartsTest(unittest.TestCase):
    """`dk connect` asks the held kit for its name to tell whether it is
    already connected. When the link goes under that question, the loss is
    reported once and the kit is connected again."""

    def connect_after_a_restart(self, answer_first: bool, lines, runs: int = 1) -> None:
        with KitEmulator() as emu:
            connected = f"DevKit [{PRODUCT}] connected @ [Tcp remote: 127.0.0.1:{emu.port}]\n"
            status = f"Connected to DevKit [{PRODUCT}] @ [Tcp remote: 127.0.0.1:{emu.port}]\n"
            expected = [(status + "\n", True) if line == "dk status" else (connected + "\n", True) for line in lines]
            for run_ in range(runs):
                emu.set_handler(GET_DEVKIT_INFO, restart_at_the_next_information_request(answer_first))
                run = run_with_kit(emu, lines)
                self.assertEqual((command_results(run), run.status), (expected, 0), f"run {run_}:\n{run.stdout}")
                self.assertEqual(run.stdout.count(UNEXPECTED_LOSS), 1, f"run {run_}:\n{run.stdout}")
                self.assertLess(run.stdout.index(UNEXPECTED_LOSS), run.stdout.rindex(connected), run.stdout)
                self.assertEqual(emu.connections, 2 * (run_ + 1))

    def test_the_kit_restarts_as_the_question_arrives(self):
        self.connect_after_a_restart(answer_first=False, lines=["dk connect"])

    def test_the_kit_restarts_right_after_the_previous_answer(self):
        # On one CPU the command often asks before the receive thread has seen the loss.
        with on_one_cpu():
            self.connect_after_a_restart(answer_first=True, lines=["dk status", "dk connect"], runs=SCRIPT_RUNS)


class DkConnectToAKitThatDropsRightAfterAnsweringTest(unittest.TestCase):
    """The kit answers the question `dk connect` asks and drops the new link at
    once. Its loss, reported before the command's result line, fails the
    command (and a one-line script with 52); reported after it, it is a later
    loss, and the command succeeded. On one CPU it lands on either side."""

    def test_the_command_fails_exactly_when_the_loss_comes_before_its_result(self):
        with tempfile.TemporaryDirectory() as folder, KitEmulator() as emu, on_one_cpu():
            script = os.path.join(folder, "connect.ks")
            with open(script, "w", encoding="utf-8") as f:
                f.write(f"dk connect -t 127.0.0.1 -p {emu.port}\n")
            failure = f"CONNECTION FAILED: Can't connect to DevKit @ [Tcp remote: 127.0.0.1:{emu.port}]\n"
            wrong = []
            for run_ in range(SCRIPT_RUNS):
                emu.drop_after_request(GET_DEVKIT_INFO, answer_first=True)
                run = run_kitsh("", ("-d", "-f", script))
                result = run.stdout.find("[CLI CMD]: ")
                loss = run.stdout.find(UNEXPECTED_LOSS)
                lost_first = 0 <= loss < result
                expected = (ERROR_LINE, 52, True) if lost_first else (SUCCESS_LINE, 0, False)
                found = (run.stdout[result:].partition("\n")[0], run.status, failure in run.stdout)
                if found != expected:
                    wrong.append(f"run {run_}:\n{run.stdout}")
        self.assertEqual(wrong[:1], [], f"{len(wrong)} of {SCRIPT_RUNS} runs")


class LinkLossReportTest(unittest.TestCase):
    def test_loss_that_ends_the_last_command_is_reported_before_the_end(self):
        with tempfile.TemporaryDirectory() as folder, KitEmulator() as emu:
            script = os.path.join(folder, "sleep.ks")
            with open(script, "w", encoding="utf-8") as f:
                f.write("dk sleep\n")
            for run_ in range(SCRIPT_RUNS):
                emu.drop_after_request(ENABLE_IC_SLEEP)
                run = run_kitsh("", (*kit_args(emu), "-f", script))
                self.assertIn("Request error : Command:  (217)  : UNKNOWN (4)", run.stdout, f"run {run_}")
                self.assertIn(UNEXPECTED_LOSS, run.stdout, f"run {run_}:\n{run.stdout}")
                # Reported before the command's own error, not after it.
                self.assertLess(run.stdout.index(UNEXPECTED_LOSS), run.stdout.index("Request error"), run.stdout)


# What a thread raises by what it does itself stays with that thread; SIGKILL
# and SIGSTOP no thread can block.
RAISED_BY_THE_THREAD = {signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGTRAP, signal.SIGSYS,
                        signal.SIGPIPE, signal.SIGXFSZ}
SENT_TO_THE_PROGRAM = set(signal.valid_signals()) - RAISED_BY_THE_THREAD - {signal.SIGKILL, signal.SIGSTOP}


def blocked_signals(pid: int, tid: int) -> set:
    """The signals that thread `tid` of process `pid` blocks, from its SigBlk
    line: bit n - 1 is signal n."""
    with open(f"/proc/{pid}/task/{tid}/status", encoding="ascii") as status:
        mask = int(next(line for line in status if line.startswith("SigBlk:")).split()[1], 16)
    return {number for number in range(1, mask.bit_length() + 1) if mask >> (number - 1) & 1}


def other_threads(pid: int, count: int) -> list:
    """The ids of the process's threads but its main one, once there are at
    least `count` of them."""
    ceiling = time.monotonic() + DEFAULT_TIMEOUT
    while True:
        threads = sorted(int(tid) for tid in os.listdir(f"/proc/{pid}/task") if int(tid) != pid)
        if len(threads) >= count or time.monotonic() > ceiling:
            return threads
        time.sleep(0.01)


class OwnThreadsLeaveSignalsToTheMainThreadTest(unittest.TestCase):
    """Ctrl-C, kill, a stop and its continue are taken on the main thread,
    which puts the terminal back before the program ends or stops and takes
    it back after: every other thread of kitsh blocks them. A stopped kitsh
    that such a thread took a kill on could stay stopped. (kitsh opens only
    a serial port that it finds listed as a kit: the serial reader is
    checked by the link's own tests, on the emulated kit's terminal.)"""

    def test_the_timer_and_the_tcp_receiver_at_the_prompt(self):
        with KitEmulator() as emu, KitshSession(kit_args(emu)) as session:
            self.assertTrue(session.wait_for("connected @"), session.output)
            session.wait_for_prompt()
            threads = other_threads(session.pid, 2)  # the timer's and the link's receiver
            self.assertGreaterEqual(len(threads), 2, threads)
            for tid in threads:
                left = sorted(SENT_TO_THE_PROGRAM - blocked_signals(session.pid, tid))
                self.assertEqual([signal.strsignal(number) for number in left], [], f"thread {tid}")


if __name__ == "__main__":
    unittest.main()
