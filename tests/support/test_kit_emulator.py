"""Tests of the kit emulator: the wire format it speaks and the way tests script it."""

import contextlib
import io
import os
import select
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

from kit_emulator import KitEmulator, notification_frame
from kit_model import ECHO_COMMAND_ID
from kit_protocol import FrameParser, build_frame, build_message, crc16
from timescale import scaled

HERE = os.path.dirname(os.path.abspath(__file__))
TIMEOUT = scaled(5.0)
CEILING_MS = int(TIMEOUT * 1000)


def request_frame(cmd_id, seq=0, payload=b""):
    return build_frame(build_message(seq, 0x00, cmd_id, payload))


class RawClient:
    """A client that reads frames by hand, without the emulator's parser."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)

    def close(self):
        self.sock.close()

    def send(self, data):
        self.sock.sendall(data)

    def read_exact(self, count):
        data = b""
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise EOFError(f"link closed after {data.hex()}")
            data += chunk
        return data

    def read_frame(self):
        """Returns (seq, flags, id, payload) of the next frame, checking its CRC."""
        head = self.read_exact(3)
        assert head[0] == 0xE7, head.hex()
        length = struct.unpack(">H", head[1:])[0]
        body = self.read_exact(length + 2)
        message, crc = body[:-2], struct.unpack(">H", body[-2:])[0]
        assert crc16(message) == crc, body.hex()
        start, seq, flags, msg_id, payload_len = struct.unpack(">BBBBH", message[:6])
        assert start == 0x10 and payload_len == length - 6, message.hex()
        return seq, flags, msg_id, message[6:]

    def request(self, cmd_id, seq=0, payload=b""):
        self.send(request_frame(cmd_id, seq, payload))
        return self.read_frame()

    def at_eof(self):
        try:
            return self.sock.recv(1) == b""
        except ConnectionResetError:
            return True


class WireFormatTest(unittest.TestCase):
    def test_crc_check_values(self):
        self.assertEqual(crc16(b"123456789"), 0x5502)
        self.assertEqual(crc16(b"123456789", 0), 0x1FD1)
        self.assertEqual(crc16(b""), 0xFFFF)

    def test_frame_layout(self):
        frame = build_frame(build_message(0, 0x00, 0xFF))
        self.assertEqual(frame, bytes.fromhex("E7 0006 10 00 00 FF 0000 6575"))

    def test_parser_resynchronises(self):
        good = build_frame(build_message(1, 0, 2, b"\xE7\x00\x01"))  # sync byte inside the payload
        other = build_frame(build_message(2, 0, 3))
        bad_crc = build_frame(build_message(3, 0, 4), bad_crc=True)
        cases = [
            ("garbage first", [b"\x01\x02\x03" + good], [good], {"skipped": 3}),
            ("two frames in one chunk", [good + other], [good, other], {}),
            ("one byte per chunk", [bytes([b]) for b in good], [good], {}),
            ("zero length", [b"\xE7\x00\x00" + good], [good], {"bad_length": 1}),
            ("bad crc", [bad_crc + good], [good], {"bad_crc": 1}),
            # A false sync byte whose length swallows the real frame costs only itself.
            ("false sync byte", [b"\xE7\x00\x08" + good], [good], {"bad_crc": 1}),
        ]
        for name, chunks, expected, counters in cases:
            with self.subTest(name):
                parser = FrameParser()
                frames = [f for chunk in chunks for f in parser.feed(chunk, now=0.0)]
                self.assertEqual(frames, [frame[3:-2] for frame in expected])
                for key, value in counters.items():
                    self.assertEqual(parser.stats[key], value, key)

    def test_stalled_frame_expires(self):
        good = build_frame(build_message(1, 0, 2))
        parser = FrameParser(frame_timeout=1.0)
        self.assertEqual(parser.feed(b"\xE7\x00\x10\x01\x02\x03", now=0.0), [])
        self.assertEqual(parser.feed(b"", now=0.5), [])
        self.assertEqual(parser.feed(good, now=1.5), [good[3:-2]])
        self.assertEqual(parser.stats["timeouts"], 1)


class EmulatorTestCase(unittest.TestCase):
    def setUp(self):
        self.kit = KitEmulator("tcp")
        self.addCleanup(self.kit.stop)
        self.client = self.connect()

    def connect(self):
        client = RawClient(self.kit.port)
        self.addCleanup(client.close)
        return client


class AnsweringTest(EmulatorTestCase):
    def test_request_round_trip_is_logged(self):
        self.kit.set_answer(0xFF, b"\xAB\xCD")
        self.client.send(request_frame(0xFF, seq=7))
        self.assertEqual(self.client.read_exact(13), bytes.fromhex("E7 0008 10 07 01 FF 0002 ABCD") +
                         struct.pack(">H", crc16(bytes.fromhex("10 07 01 FF 0002 ABCD"))))
        self.client.request(0x02, seq=8, payload=b"\x01\x00")
        self.assertEqual(self.kit.wait_for_request(0x02, TIMEOUT), (0x02, 8, b"\x01\x00"))
        self.assertEqual([tuple(r) for r in self.kit.requests()], [(0xFF, 7, b""), (0x02, 8, b"\x01\x00")])
        self.kit.clear_requests()
        self.assertEqual(self.kit.requests(), [])

    def test_precedence_of_answers(self):
        self.kit.set_answer(0x10, b"\x01", status=0)
        self.kit.set_answer_once(0x10, b"\x02", status=3)
        self.kit.set_answer_once(0x10, b"\x03", status=7)
        self.assertEqual(self.client.request(0x10, 1), (1, 0x07, 0x10, b"\x02"))
        self.assertEqual(self.client.request(0x10, 2), (2, 0x0F, 0x10, b"\x03"))
        self.assertEqual(self.client.request(0x10, 3), (3, 0x01, 0x10, b"\x01"))
        self.kit.reset_behaviour(0x10)
        self.assertEqual(self.client.request(0x10, 4), (4, 0x03, 0x10, b""), "unknown: not supported")
        self.assertEqual(self.client.request(ECHO_COMMAND_ID, 5, b"hi"), (5, 0x01, ECHO_COMMAND_ID, b"hi"))
        self.kit.set_handler(ECHO_COMMAND_ID, lambda kit, request: (2, bytes([request.seq])))
        self.assertEqual(self.client.request(ECHO_COMMAND_ID, 6), (6, 0x05, ECHO_COMMAND_ID, b"\x06"))

    def test_silent_request_gets_no_answer(self):
        self.kit.set_silent(0x20)
        self.client.send(request_frame(0x20, seq=1))
        # Requests are answered in order: the next frame is the answer to seq 2.
        self.assertEqual(self.client.request(ECHO_COMMAND_ID, seq=2)[0], 2)
        self.assertEqual(len(self.kit.requests(0x20)), 1)

    def test_invalid_message_is_ignored(self):
        bad_header = build_message(1, 0, 0x7F, b"ab")[:-1]  # PAYLOAD_LEN one too large
        self.client.send(build_frame(bad_header))
        self.assertEqual(self.client.request(ECHO_COMMAND_ID, seq=2)[0], 2)
        self.assertEqual(self.kit.invalid_messages(), [bad_header])
        self.assertEqual(len(self.kit.requests()), 1)

    def test_failing_handler_is_reported_and_silent(self):
        def broken(kit, request):
            raise RuntimeError("boom")
        self.kit.set_handler(0x30, broken)
        with contextlib.redirect_stderr(io.StringIO()) as stderr:
            self.client.send(request_frame(0x30, seq=1))
            self.assertEqual(self.client.request(ECHO_COMMAND_ID, seq=2)[0], 2)
        self.assertIn("boom", stderr.getvalue())
        self.assertIn("boom", self.kit.handler_errors[0])


class SendingTest(EmulatorTestCase):
    def setUp(self):
        super().setUp()
        self.assertTrue(self.kit.wait_for_connections(1, TIMEOUT))

    def test_notifications(self):
        self.assertTrue(self.kit.notify(2, b"\x01\x02"))
        self.assertTrue(self.kit.notify(5, flags=0x11))
        self.assertEqual(self.client.read_frame(), (0, 0x00, 2, b"\x01\x02"))
        self.assertEqual(self.client.read_frame(), (1, 0x11, 5, b""))

    def test_floods(self):
        self.assertEqual(self.kit.flood(2, 3, b"\x01"), 3)
        self.assertEqual([self.client.read_frame() for _ in range(3)],
                         [(seq, 0x00, 2, b"\x01") for seq in range(3)])
        # After every answer, the given number of notifications...
        self.kit.flood_after_answers(7, 2, b"\x07")
        self.assertEqual(self.client.request(ECHO_COMMAND_ID, 9, b"hi"), (9, 0x01, ECHO_COMMAND_ID, b"hi"))
        self.assertEqual([self.client.read_frame() for _ in range(2)], [(3, 0x00, 7, b"\x07"), (4, 0x00, 7, b"\x07")])
        self.assertEqual(self.client.request(ECHO_COMMAND_ID, 10)[0], 10, "two, then no more")
        # ... unless the next request comes first, or the flood is switched off.
        self.kit.flood_after_answers(7, 10**9)
        self.client.send(request_frame(ECHO_COMMAND_ID, 11))
        self.frames_until_answer(11)  # what is left of the flood after the answer to 10
        self.assertEqual(self.client.read_frame()[2], 7)
        self.client.send(request_frame(ECHO_COMMAND_ID, 12))
        self.assertLessEqual({frame[2] for frame in self.frames_until_answer(12)}, {7}, "the request came through")
        self.kit.flood_after_answers(7, 0)
        self.client.send(request_frame(ECHO_COMMAND_ID, 13))
        self.frames_until_answer(13)
        self.assertEqual(self.client.request(ECHO_COMMAND_ID, 14)[0], 14, "no flood after the answer")

    def frames_until_answer(self, seq):
        """The frames read before the answer to the request `seq`."""
        frames = []
        while (frame := self.client.read_frame())[:3] != (seq, 0x01, ECHO_COMMAND_ID):
            frames.append(frame)
        return frames

    def test_bytes_are_what_they_claim(self):
        frame = notification_frame(1, b"\xAA")
        cases = [
            ("raw", lambda: self.kit.send_raw(b"\x00\xE7\x01"), b"\x00\xE7\x01"),
            ("bad crc", lambda: self.kit.notify(1, b"\xAA", bad_crc=True),
             frame[:-2] + bytes(b ^ 0xFF for b in frame[-2:])),
            ("truncated", lambda: self.kit.send_message(1, b"\xAA", truncate=4), frame[:4]),
            ("chunked", lambda: self.kit.send_message(1, b"\xAA", chunk_size=3, chunk_delay=0), frame),
            ("merged", lambda: self.kit.send_raw(frame + frame), frame + frame),
        ]
        for name, send, expected in cases:
            with self.subTest(name):
                self.assertTrue(send())
                self.assertEqual(self.client.read_exact(len(expected)), expected)

    def test_nothing_is_sent_without_a_peer(self):
        self.client.close()
        self.kit.drop()
        self.assertFalse(self.kit.notify(0))
        self.assertFalse(self.kit.send_raw(b"\x00"))


class LinkTest(EmulatorTestCase):
    def test_drop_and_reconnect(self):
        self.assertTrue(self.kit.wait_for_connections(1, TIMEOUT))
        self.assertTrue(self.kit.drop())
        self.assertTrue(self.client.at_eof())
        again = self.connect()
        self.assertTrue(self.kit.wait_for_connections(2, TIMEOUT))
        self.assertEqual(again.request(ECHO_COMMAND_ID, 1, b"x"), (1, 0x01, ECHO_COMMAND_ID, b"x"))

    def test_client_disconnect_frees_the_kit(self):
        self.client.close()
        again = self.connect()
        self.assertEqual(again.request(ECHO_COMMAND_ID, 1)[0], 1)
        self.assertEqual(self.kit.connections, 2)

    def test_drop_after_request(self):
        for answer_first in (False, True):
            with self.subTest(answer_first=answer_first):
                client = self.connect() if answer_first else self.client
                self.kit.drop_after_request(ECHO_COMMAND_ID, answer_first=answer_first)
                client.send(request_frame(ECHO_COMMAND_ID, seq=9))
                if answer_first:
                    self.assertEqual(client.read_frame()[0], 9)
                self.assertTrue(client.at_eof())
        # Only once: the kit answers again on the next link.
        self.assertEqual(self.connect().request(ECHO_COMMAND_ID, 1)[0], 1)

    def test_refused_kit_does_not_come_back(self):
        self.assertTrue(self.kit.wait_for_connections(1, TIMEOUT))
        self.kit.refuse_connections()
        self.kit.drop()
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", self.kit.port), timeout=TIMEOUT)
        self.kit.accept_connections()
        self.assertEqual(self.connect().request(ECHO_COMMAND_ID, 1)[0], 1)

    def test_restarted_kit_comes_back_after_its_downtime(self):
        self.assertTrue(self.kit.wait_for_connections(1, TIMEOUT))
        self.kit.restart_downtime(0.3)
        # Timed from before the restart: however late this thread runs, the
        # kit must not be back before its downtime is over.
        started = time.monotonic()
        self.kit.drop()
        first_try, refused = time.monotonic(), 0
        while True:
            try:
                again = socket.create_connection(("127.0.0.1", self.kit.port), timeout=TIMEOUT)
                break
            except ConnectionRefusedError:
                refused += 1
                time.sleep(0.01)
        self.addCleanup(again.close)
        self.assertGreaterEqual(time.monotonic() - started, 0.3)
        if first_try < started + 0.3:  # tried within the downtime: refused then
            self.assertGreater(refused, 0)
        self.assertTrue(self.kit.wait_for_connections(2, TIMEOUT))

    def test_a_client_that_reconnects_as_it_sees_the_restart_is_refused(self):
        # Taken into the listener's queue instead, its new connection would be
        # reset when the restarting kit closes the listener. The kit's I/O
        # thread is held up on its way (as by a busy interpreter), so that the
        # client gets every chance to come in between.
        self.assertTrue(self.kit.wait_for_connections(1, TIMEOUT))
        self.kit.restart_downtime(0.3)
        transport = self.kit._transport
        set_accepting = transport.set_accepting

        def held_up(accepting):
            time.sleep(0.2)
            set_accepting(accepting)

        transport.set_accepting = held_up
        restart = threading.Thread(target=self.kit.drop)
        restart.start()
        self.addCleanup(restart.join)
        self.assertTrue(self.client.at_eof())
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", self.kit.port), timeout=TIMEOUT).close()

    def test_a_copy_of_the_listener_does_not_keep_a_stopped_kit_listening(self):
        # A program that another thread of the test is starting holds a copy
        # of every descriptor until it runs its own code; here the copy is
        # held for as long as the check takes.
        stops = {
            "does not come back": self.kit.refuse_connections,
            "restarts with a downtime": lambda: (self.kit.restart_downtime(scaled(60.0)), self.kit.drop()),
        }
        for name, stop in stops.items():
            with self.subTest(name):
                self.kit.accept_connections()
                listener = self.kit._transport._listener.fileno()
                holder = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                          pass_fds=(listener,))
                try:
                    stop()
                    with self.assertRaises(ConnectionRefusedError):
                        socket.create_connection(("127.0.0.1", self.kit.port), timeout=TIMEOUT).close()
                finally:
                    holder.communicate(timeout=TIMEOUT)
                self.kit.restart_downtime(0)


class PtyTest(unittest.TestCase):
    def setUp(self):
        self.kit = KitEmulator("pty")
        self.addCleanup(self.kit.stop)

    def open(self):
        fd = os.open(self.kit.pty_path, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(lambda: self._close(fd))
        return fd

    @staticmethod
    def _close(fd):
        try:
            os.close(fd)
        except OSError:
            pass

    def read_exact(self, fd, count):
        data = b""
        while len(data) < count:
            ready, _, _ = select.select([fd], [], [], TIMEOUT)
            self.assertTrue(ready, "no data from the pseudo-terminal")
            chunk = os.read(fd, count - len(data))
            if not chunk:
                break
            data += chunk
        return data

    def test_round_trip_drop_and_reopen(self):
        fd = self.open()
        request = request_frame(ECHO_COMMAND_ID, 3, b"\x00\x0A\x0D\xE7")  # bytes a tty would mangle
        os.write(fd, request)
        expected = build_frame(build_message(3, 0x01, ECHO_COMMAND_ID, b"\x00\x0A\x0D\xE7"))
        self.assertEqual(self.read_exact(fd, len(expected)), expected)
        self.kit.drop()
        self.assertEqual(self.read_exact(fd, 1), b"", "link loss seen as end of file")
        again = self.open()
        self.assertTrue(self.kit.wait_for_connections(2, TIMEOUT))
        os.write(again, request)
        self.assertEqual(self.read_exact(again, len(expected)), expected)

    def test_stale_bytes_wait_for_the_next_client(self):
        fd = self.open()
        self.assertTrue(self.kit.wait_for_connections(1, TIMEOUT))
        self.assertFalse(self.kit.send_stale(b"\x01"), "a client holds the terminal")
        self.assertTrue(self.kit.send_raw(b"\x01"))  # left unread by the client that goes
        os.close(fd)
        self.assertTrue(self.kit.send_stale(b"\xE7\x00"))
        again = self.open()
        self.assertEqual(self.read_exact(again, 2), b"\xE7\x00")

    def test_refused_terminal_disappears(self):
        self.open()
        self.assertTrue(self.kit.wait_for_connections(1, TIMEOUT))
        self.kit.refuse_connections()
        self.kit.drop()
        self.assertFalse(os.path.lexists(self.kit.pty_path))
        self.kit.accept_connections()
        self.open()
        self.assertTrue(self.kit.wait_for_connections(2, TIMEOUT))


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "kit_emulator.py"), "--tcp"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(self._finish)
        kind, port = self.process.stdout.readline().split()
        self.assertEqual(kind, "PORT")
        self.port = int(port)

    def _finish(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(TIMEOUT)
        self.process.stdin.close()
        self.process.stdout.close()

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().rstrip("\n")

    def read_until_end(self):
        lines = []
        while (line := self.process.stdout.readline().rstrip("\n")) != "END":
            lines.append(line)
        return lines

    def test_control_session(self):
        self.assertEqual(self.command("answer 0xFF 0 abcd"), "OK")
        self.assertEqual(self.command("answer-once 0xff 2"), "OK")
        self.assertEqual(self.command("silent 16"), "OK")
        client = RawClient(self.port)
        self.addCleanup(client.close)
        self.assertEqual(self.command(f"wait-connections 1 {CEILING_MS}"), "OK 1")
        self.assertEqual(client.request(0xFF, 1), (1, 0x05, 0xFF, b""))
        self.assertEqual(client.request(0xFF, 2), (2, 0x01, 0xFF, b"\xAB\xCD"))
        client.send(request_frame(16, 3, b"\x01"))
        self.assertEqual(self.command(f"wait 16 {CEILING_MS}"), "OK 16 3 01")
        self.assertEqual(self.command("wait 16 0 2"), "ERR timeout")
        self.assertEqual(self.command("requests"), "OK")
        self.assertEqual(self.read_until_end(), ["REQ 255 1", "REQ 255 2", "REQ 16 3 01"])
        self.assertEqual(self.command("notify 2 0102"), "OK")
        self.assertEqual(client.read_frame(), (0, 0x00, 2, b"\x01\x02"))
        self.assertEqual(self.command("flood 5 2 ab"), "OK 2")
        self.assertEqual([client.read_frame() for _ in range(2)], [(1, 0x00, 5, b"\xAB"), (2, 0x00, 5, b"\xAB")])
        self.assertEqual(self.command("flood-after 3 1"), "OK")
        self.assertEqual(client.request(0xFF, 4), (4, 0x01, 0xFF, b"\xAB\xCD"))
        self.assertEqual(client.read_frame(), (3, 0x00, 3, b""))
        self.assertEqual(self.command("flood-after 3 0"), "OK")
        self.assertEqual(self.command("truncated 1 4 aa"), "OK")
        self.assertEqual(client.read_exact(4), notification_frame(1, b"\xAA", seq=4)[:4])
        self.assertEqual(self.command("connections"), "OK 1")
        self.assertEqual(self.command("drop"), "OK")
        self.assertTrue(client.at_eof())
        self.assertEqual(self.command("notify 2"), "ERR not connected")
        self.assertEqual(self.command("answer 0xFF"), "ERR usage: answer <id> <status> [hex]")
        self.assertEqual(self.command("answer 256 0"), "ERR usage: answer <id> <status> [hex]")
        self.assertEqual(self.command("frobnicate"), "ERR unknown command: frobnicate")
        self.assertEqual(self.command("clear"), "OK")
        self.assertEqual(self.command("requests"), "OK")
        self.assertEqual(self.read_until_end(), [])
        self.assertEqual(self.command("quit"), "OK")
        self.assertEqual(self.process.wait(TIMEOUT), 0)

    def test_end_of_input_quits(self):
        self.process.stdin.close()
        self.assertEqual(self.process.wait(TIMEOUT), 0)


if __name__ == "__main__":
    unittest.main()
