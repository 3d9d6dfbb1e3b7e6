#!/usr/bin/env python3
"""An emulated kit for tests: a real protocol peer over TCP or a pseudo-terminal.

Python API (see KitEmulator):

    with KitEmulator("tcp") as kit:           # or KitEmulator("pty")
        kit.set_answer(0xFF, b"...")          # every request 0xFF gets this answer
        ... connect to 127.0.0.1:kit.port (or open kit.pty_path) ...
        request = kit.wait_for_request(0xFF, timeout=5)

Command line (for manual use and for the C++ tests' client):

    python3 kit_emulator.py --tcp [--port N] | --pty

prints "PORT <n>" or "PTY <path>" and then reads one control command per line
on standard input (type "help" for the list); end of input quits. Set
KITEMU_DEBUG=1 to see connections, requests and answers on standard error.

One peer is served at a time. After the link drops (the client closes it or
the test drops it) the emulator waits for the next peer, as a restarted kit
would, unless connections are refused.

Pseudo-terminal: `pty_path` is a symbolic link to the current terminal device
(`pty_device`). Opening it is a connection and closing it a disconnection.
drop() closes the terminal's master side, which the client sees as a link
loss; while connections are accepted a new terminal is created at once and
the link points to it, so a client that reopens `pty_path` finds the kit
again. Refusing connections removes the link.
"""

import argparse
import json
import collections
import errno
import fcntl
import os
import pty
import queue
import select
import socket
import sys
import tempfile
import termios
import threading
import time
import traceback
import tty
from typing import Callable, Dict, List, Optional, Tuple

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kit_model import KitModel  # noqa: E402
from kit_protocol import (FrameParser, Request, Status, build_frame,  # noqa: E402
                          build_message, parse_message, response_flags)
from timescale import scaled  # noqa: E402

Answer = Optional[Tuple[int, bytes]]
Handler = Callable[["KitEmulator", Request], Answer]

IO_TIMEOUT = scaled(5.0)  # longest a write or a call into the I/O thread may block


def _debug_enabled() -> bool:
    return bool(os.environ.get("KITEMU_DEBUG"))


def _log(text: str) -> None:
    if _debug_enabled():
        print(f"[kitemu] {text}", file=sys.stderr, flush=True)


def _not_supported(emulator: "KitEmulator", request: Request) -> Answer:
    return Status.NOT_SUPPORTED, b""


def notification_frame(notif_id: int, payload: bytes = b"", flags: int = 0, seq: int = 0,
                       bad_crc: bool = False) -> bytes:
    return build_frame(build_message(seq, flags, notif_id, payload), bad_crc)


def response_frame(request: Request, status: int = 0, payload: bytes = b"") -> bytes:
    return build_frame(build_message(request.seq, response_flags(status), request.cmd_id, payload))


def stop_listening(listener: socket.socket) -> None:
    """Closes a listening socket so that connects are refused from now on.

    A copy of the descriptor can outlive close(): a program that another
    thread of this process is starting holds one until it runs its own code.
    While a copy lives, the socket would go on listening, and a connect
    taken into its queue would be reset when the copy goes. Shutting it down
    first stops the listening for every copy at once.
    """
    try:
        listener.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    listener.close()


class _TcpTransport:
    """Listening socket plus at most one accepted connection."""

    def __init__(self, host: str, port: int):
        self.host = host
        self.port = port
        self._listener: Optional[socket.socket] = None
        self._conn: Optional[socket.socket] = None
        self._listen()

    idle_interval = 0.5  # the listener wakes the I/O thread when a client connects

    def address_line(self) -> str:
        return f"PORT {self.port}"

    def _listen(self) -> None:
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((self.host, self.port))
        listener.listen(4)
        listener.setblocking(False)
        self.port = listener.getsockname()[1]
        self._listener = listener

    def wait_fds(self) -> list:
        return [self._listener] if self._listener else []

    def try_connect(self) -> bool:
        if self._listener is None:
            return False
        try:
            conn, _ = self._listener.accept()
        except (BlockingIOError, InterruptedError):
            return False
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        conn.settimeout(IO_TIMEOUT)
        self._conn = conn
        return True

    def peer_fd(self):
        return self._conn

    def read(self) -> Optional[bytes]:
        """Bytes received; None when there are none yet; b"" when the peer is gone."""
        try:
            return self._conn.recv(4096)
        except (BlockingIOError, socket.timeout):
            return None
        except OSError:
            return b""

    def write(self, data: bytes) -> None:
        self._conn.sendall(data)

    def close_peer(self) -> None:
        if self._conn is not None:
            try:
                self._conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self._conn.close()
            self._conn = None

    def drop(self, accepting: bool) -> None:
        self.close_peer()

    def set_accepting(self, accepting: bool) -> None:
        if accepting and self._listener is None:
            self._listen()
        elif not accepting and self._listener is not None:
            # Closed, not just ignored: a client's connect must fail.
            stop_listening(self._listener)
            self._listener = None

    def close(self) -> None:
        self.close_peer()
        self.set_accepting(False)


class _PtyTransport:
    """Master side of a pseudo-terminal, reached by clients through a symlink."""

    idle_interval = 0.02  # no event tells that a client opened the terminal: poll

    def __init__(self):
        self._dir = tempfile.mkdtemp(prefix="kitemu-")
        self.path = os.path.join(self._dir, "tty")
        self.device: Optional[str] = None
        self._master: Optional[int] = None
        self._open_terminal()

    def address_line(self) -> str:
        return f"PTY {self.path}"

    def _open_terminal(self) -> None:
        master, slave = pty.openpty()
        # Raw, so that bytes pass unchanged and nothing is echoed back to us.
        tty.setraw(slave)
        self.device = os.ttyname(slave)
        os.close(slave)
        fcntl.fcntl(master, fcntl.F_SETFL, fcntl.fcntl(master, fcntl.F_GETFL) | os.O_NONBLOCK)
        self._master = master
        self._link()

    def _link(self) -> None:
        temporary = self.path + ".new"
        if os.path.lexists(temporary):
            os.unlink(temporary)
        os.symlink(self.device, temporary)
        os.replace(temporary, self.path)

    def _unlink(self) -> None:
        if os.path.lexists(self.path):
            os.unlink(self.path)

    def wait_fds(self) -> list:
        return []

    def try_connect(self) -> bool:
        return self.held()

    def held(self) -> bool:
        """A client holds the terminal open."""
        if self._master is None:
            return False
        poller = select.poll()
        poller.register(self._master, select.POLLIN)
        # The master reports a hang-up for as long as no client holds the terminal.
        return not any(events & select.POLLHUP for _, events in poller.poll(0))

    def peer_fd(self):
        return self._master

    def read(self) -> Optional[bytes]:
        try:
            return os.read(self._master, 4096)
        except BlockingIOError:
            return None
        except OSError as error:
            if error.errno == errno.EIO:  # the client closed the terminal
                return b""
            raise

    def write(self, data: bytes) -> None:
        view = memoryview(data)
        deadline = time.monotonic() + IO_TIMEOUT
        while view:
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([], [self._master], [], remaining)[1]:
                raise TimeoutError("pseudo-terminal write timed out")
            try:
                written = os.write(self._master, view)
            except BlockingIOError:
                continue
            view = view[written:]

    def close_peer(self) -> None:
        # The terminal stays for the next client; bytes that this client left
        # unread must not reach it.
        try:
            fd = os.open(self.device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        except OSError:
            return
        try:
            termios.tcflush(fd, termios.TCIFLUSH)
        finally:
            os.close(fd)

    def drop(self, accepting: bool) -> None:
        if self._master is not None:
            os.close(self._master)
            self._master = None
        if accepting:
            self._open_terminal()
        else:
            self._unlink()

    def set_accepting(self, accepting: bool) -> None:
        if not accepting:
            self._unlink()
        elif self._master is None:
            self._open_terminal()
        else:
            self._link()

    def close(self) -> None:
        if self._master is not None:
            os.close(self._master)
            self._master = None
        self._unlink()
        try:
            os.rmdir(self._dir)
        except OSError:
            pass


class KitEmulator:
    """The kit side of the link, scriptable from a test.

    Requests are answered, in this order of precedence, by: a pending
    drop_after_request() for their id, the next set_answer_once() answer, the
    id's set_answer()/set_silent()/set_handler() behaviour, the kit model's
    default handler, and otherwise status 1 (command not supported).
    """

    def __init__(self, transport: str = "tcp", *, port: int = 0, host: str = "127.0.0.1",
                 model: Optional[KitModel] = None, frame_timeout: float = 1.0):
        self.model = model if model is not None else KitModel()
        self.handler_errors: List[str] = []
        # Re-entrant: wait_for_request()'s predicate calls requests(), which takes it again.
        self._cond = threading.Condition(threading.RLock())
        self._requests: List[Request] = []
        self._messages: List[bytes] = []
        self._invalid: List[bytes] = []
        self._behaviours: Dict[int, Handler] = {}
        self._once: Dict[int, collections.deque] = collections.defaultdict(collections.deque)
        self._drop_triggers: Dict[int, bool] = {}
        self._connections = 0
        self._notify_seq = 0
        self._flood_after_answers: Optional[Tuple[int, int, bytes]] = None
        self._flood_left = 0  # notifications still owed after the last answer (I/O thread)
        self._accepting = True
        self._downtime = 0.0  # seconds a restarted kit refuses connections
        self._back_at: Optional[float] = None  # when a restarted kit takes connections again (I/O thread)
        self._peer = False
        self._drop_after_answer = False
        self._write_lock = threading.RLock()
        self._calls: "queue.SimpleQueue" = queue.SimpleQueue()
        self._parser = FrameParser(frame_timeout)
        if transport == "tcp":
            self._transport = _TcpTransport(host, port)
        elif transport == "pty":
            self._transport = _PtyTransport()
        else:
            raise ValueError(f"unknown transport: {transport}")
        self.transport = transport
        # Wakes the I/O thread out of select(); sockets, unlike raw descriptors,
        # cannot be written after close() to a number reused by someone else.
        self._wake_r, self._wake_w = socket.socketpair()
        self._wake_r.setblocking(False)
        self._wake_w.setblocking(False)
        self._running = True
        self._thread = threading.Thread(target=self._run, name="kit-emulator", daemon=True)
        self._thread.start()

    # --- addresses -------------------------------------------------------

    @property
    def port(self) -> Optional[int]:
        return self._transport.port if self.transport == "tcp" else None

    @property
    def pty_path(self) -> Optional[str]:
        return self._transport.path if self.transport == "pty" else None

    @property
    def pty_device(self) -> Optional[str]:
        return self._transport.device if self.transport == "pty" else None

    def address_line(self) -> str:
        return self._transport.address_line()

    # --- lifecycle ------------------------------------------------------

    def __enter__(self) -> "KitEmulator":
        return self

    def __exit__(self, *exc) -> None:
        self.stop()

    def stop(self) -> None:
        """Closes the link and the transport; idempotent."""
        if not self._running:
            return
        self._running = False
        self._wake()
        if self._thread is not threading.current_thread():
            self._thread.join(IO_TIMEOUT)

    # --- request log ----------------------------------------------------

    def requests(self, cmd_id: Optional[int] = None) -> List[Request]:
        with self._cond:
            return [r for r in self._requests if cmd_id is None or r.cmd_id == cmd_id]

    def messages(self) -> List[bytes]:
        """Every well-framed message received (header included), valid or not."""
        with self._cond:
            return list(self._messages)

    def invalid_messages(self) -> List[bytes]:
        """Well-framed messages whose header was malformed; they were not answered."""
        with self._cond:
            return list(self._invalid)

    def clear_requests(self) -> None:
        with self._cond:
            self._requests.clear()
            self._messages.clear()
            self._invalid.clear()

    def wait_for_request(self, cmd_id: Optional[int] = None, timeout: float = IO_TIMEOUT,
                         count: int = 1) -> Optional[Request]:
        """The `count`-th request logged with `cmd_id` (any id when None), waiting for it
        up to `timeout` seconds; None when it did not come."""
        with self._cond:
            if not self._cond.wait_for(lambda: len(self.requests(cmd_id)) >= count, timeout):
                return None
            return self.requests(cmd_id)[count - 1]

    @property
    def connections(self) -> int:
        """Number of peers accepted so far."""
        with self._cond:
            return self._connections

    @property
    def connected(self) -> bool:
        return self._peer

    def wait_for_connections(self, count: int, timeout: float = IO_TIMEOUT) -> bool:
        with self._cond:
            return self._cond.wait_for(lambda: self._connections >= count, timeout)

    def stats(self) -> Dict[str, int]:
        """Receive counters: frames, skipped bytes, bad_length, bad_crc, timeouts, invalid."""
        stats = dict(self._parser.stats)
        with self._cond:
            stats["invalid"] = len(self._invalid)
        return stats

    # --- scripting ------------------------------------------------------

    def set_answer(self, cmd_id: int, payload: bytes = b"", status: int = 0) -> None:
        response_flags(status)
        self.set_handler(cmd_id, lambda emulator, request: (status, bytes(payload)))

    def set_answer_once(self, cmd_id: int, payload: bytes = b"", status: int = 0) -> None:
        response_flags(status)
        with self._cond:
            self._once[cmd_id].append(lambda emulator, request: (status, bytes(payload)))

    def set_silent(self, cmd_id: int) -> None:
        self.set_handler(cmd_id, lambda emulator, request: None)

    def set_handler(self, cmd_id: int, fn: Handler) -> None:
        """fn(emulator, request) -> (status, payload), or None to stay silent."""
        with self._cond:
            self._behaviours[cmd_id] = fn

    def reset_behaviour(self, cmd_id: int) -> None:
        """Forgets everything scripted for `cmd_id`: the kit model answers again."""
        with self._cond:
            self._behaviours.pop(cmd_id, None)
            self._once.pop(cmd_id, None)
            self._drop_triggers.pop(cmd_id, None)

    def drop_after_request(self, cmd_id: int, answer_first: bool = False) -> None:
        """The kit restarts at the next request `cmd_id`: the link closes when it
        arrives, after its answer when `answer_first`."""
        with self._cond:
            self._drop_triggers[cmd_id] = answer_first

    def drop_after_answer(self) -> None:
        """From a handler: close the link once the current answer has been written."""
        self._drop_after_answer = True

    # --- sending --------------------------------------------------------

    def send_raw(self, data: bytes, chunk_size: Optional[int] = None,
                 chunk_delay: float = 0.02) -> bool:
        """Writes bytes as they are; in pieces of `chunk_size` bytes with a pause
        between them when given. False when no peer is connected."""
        data = bytes(data)
        pieces = [data] if not chunk_size else [data[i:i + chunk_size]
                                                for i in range(0, len(data), chunk_size)]
        with self._write_lock:
            if not self._peer:
                return False
            try:
                for index, piece in enumerate(pieces):
                    if index:
                        time.sleep(chunk_delay)
                    self._transport.write(piece)
            except OSError as error:
                _log(f"write failed: {error}")
                return False
        _log(f">> {data.hex()}")
        return True

    def send_message(self, msg_id: int, payload: bytes = b"", *, seq: int = 0, flags: int = 0,
                     bad_crc: bool = False, truncate: Optional[int] = None,
                     chunk_size: Optional[int] = None, chunk_delay: float = 0.02) -> bool:
        """Frames and sends one message; `truncate` keeps only the first N frame bytes."""
        frame = notification_frame(msg_id, payload, flags, seq, bad_crc)
        if truncate is not None:
            frame = frame[:truncate]
        return self.send_raw(frame, chunk_size, chunk_delay)

    def send_stale(self, data: bytes) -> bool:
        """Writes bytes into the pseudo-terminal while no client holds it, as a
        kit that sends while the port is closed: they wait in the terminal for
        the next client that opens it. False when a client holds it."""
        if self.transport != "pty":
            raise RuntimeError("only a pseudo-terminal keeps bytes for its next client")
        return self._io_call(lambda: self._write_stale(bytes(data)))

    def _write_stale(self, data: bytes) -> bool:
        if self._transport.peer_fd() is None or self._transport.held():
            return False
        if self._peer:
            # A client gone unseen yet: what it left unread goes first, not these bytes.
            self._on_peer_gone()
        with self._write_lock:
            self._transport.write(data)
        _log(f">> {data.hex()} (stale)")
        return True

    def notify(self, notif_id: int, payload: bytes = b"", flags: int = 0, **options) -> bool:
        """Sends a notification; its SEQ counts the notifications sent, from 0.
        `options` are those of send_message (bad_crc, truncate, chunk_size)."""
        with self._write_lock:
            seq = self._notify_seq
            sent = self.send_message(notif_id, payload, seq=seq, flags=flags, **options)
            if sent:
                self._notify_seq = (seq + 1) & 0xFF
        return sent

    def flood(self, notif_id: int, count: int, payload: bytes = b"") -> int:
        """Sends `count` notifications back to back; returns how many went out
        (fewer when the link goes on the way)."""
        for sent in range(count):
            if not self.notify(notif_id, payload):
                return sent
        return count

    def flood_after_answers(self, notif_id: int, count: int, payload: bytes = b"") -> None:
        """From now on every answer is followed by up to `count` notifications,
        sent back to back while no request waits: they keep arriving while the
        client works on the answer (prints its result), and the next request
        ends them. A count of 0 switches the flood off."""
        with self._cond:
            self._flood_after_answers = (notif_id, count, bytes(payload)) if count > 0 else None

    # --- link control ---------------------------------------------------

    def drop(self) -> bool:
        """Closes the link now (the kit restarts), also a connection that the
        client has made but the emulator has not taken yet; False when no
        client was connected."""
        return self._io_call(self._drop_link)

    def restart_downtime(self, seconds: float) -> None:
        """From now on the kit takes `seconds` to come back after each restart:
        it refuses connections meanwhile (0: back at once)."""
        with self._cond:
            self._downtime = seconds

    def refuse_connections(self) -> None:
        """New connections fail from now on (the kit does not come back)."""
        self._set_accepting(False)

    def accept_connections(self) -> None:
        self._set_accepting(True)

    def _set_accepting(self, accepting: bool) -> None:
        def apply():
            self._accepting = accepting
            self._back_at = None
            self._transport.set_accepting(accepting)
        self._io_call(apply)

    # --- I/O thread -----------------------------------------------------

    def _wake(self) -> None:
        try:
            self._wake_w.send(b"x")
        except OSError:  # already woken (buffer full) or stopped
            pass

    def _io_call(self, fn):
        """Runs fn on the I/O thread, which owns the transport, and returns its result."""
        if threading.current_thread() is self._thread:
            return fn()
        if not self._running:
            raise RuntimeError("kit emulator stopped")
        done = threading.Event()
        box: dict = {}
        self._calls.put((fn, done, box))
        self._wake()
        if not done.wait(IO_TIMEOUT):
            raise TimeoutError("kit emulator I/O thread did not respond")
        if "error" in box:
            raise box["error"]
        return box.get("result")

    def _run_calls(self, error: Optional[BaseException] = None) -> None:
        while True:
            try:
                fn, done, box = self._calls.get_nowait()
            except queue.Empty:
                return
            try:
                if error is not None:
                    raise error
                box["result"] = fn()
            except BaseException as exc:  # handed to the caller's thread
                box["error"] = exc
            done.set()

    def _wait(self, fds: list, timeout: float) -> list:
        readable, _, _ = select.select([self._wake_r] + fds, [], [], timeout)
        if self._wake_r in readable:
            try:
                while self._wake_r.recv(64):
                    pass
            except BlockingIOError:
                pass
        return [fd for fd in readable if fd != self._wake_r]

    def _run(self) -> None:
        try:
            while self._running:
                self._run_calls()
                if not self._peer:
                    idle = self._transport.idle_interval
                    if self._back_at is not None:
                        idle = min(idle, max(0.0, self._back_at - time.monotonic()))
                    self._wait(self._transport.wait_fds(), idle)
                    self._come_back_when_due()
                    self._run_calls()
                    if self._running and self._transport.try_connect():
                        self._on_connect()
                    continue
                peer = self._transport.peer_fd()
                # While a flood is owed, only look for requests between its notifications.
                idle = 0 if self._flood_left else 0.1
                data = self._transport.read() if peer in self._wait([peer], idle) else None
                if data == b"":
                    self._on_peer_gone()
                    continue
                if data:
                    _log(f"<< {data.hex()}")
                # Fed also when idle, so that a stalled partial frame expires.
                for message in self._parser.feed(data or b""):
                    self._on_message(message)
                    if not self._peer:
                        break
                self._continue_flood()
        except Exception:  # a broken emulator must show why, not hang the test
            traceback.print_exc()
        finally:
            self._running = False
            with self._write_lock:
                self._peer = False
                self._transport.close()
            self._run_calls(RuntimeError("kit emulator stopped"))
            self._wake_r.close()
            self._wake_w.close()

    def _on_connect(self) -> None:
        self._parser.reset()
        with self._write_lock:
            self._peer = True
        with self._cond:
            self._connections += 1
            self._cond.notify_all()
        _log(f"connection {self._connections}")

    def _on_peer_gone(self) -> None:
        with self._write_lock:
            self._peer = False
            self._transport.close_peer()
        _log("peer closed the link")

    def _drop_link(self) -> bool:
        # A client whose connection is complete on its side but not taken here
        # yet believes it is connected: take it first, so the drop reaches it.
        if not self._peer and self._running and self._transport.try_connect():
            self._on_connect()
        with self._cond:
            downtime = self._downtime
        going_down = bool(self._accepting and downtime)
        if going_down:
            # Before the peer can see the drop: a client that reconnects at
            # once must be refused, not left waiting in the listener's queue,
            # where closing the listener would reset its new connection.
            self._transport.set_accepting(False)
        with self._write_lock:
            had_peer = self._peer
            self._peer = False
            self._transport.drop(self._accepting and not downtime)
        if going_down:
            self._back_at = time.monotonic() + downtime
        self.model.reset()
        _log("link dropped")
        return had_peer

    def _come_back_when_due(self) -> None:
        if self._back_at is not None and time.monotonic() >= self._back_at:
            self._back_at = None
            if self._accepting:
                self._transport.set_accepting(True)
                _log("back after the restart")

    def _continue_flood(self) -> None:
        with self._cond:
            flood = self._flood_after_answers
        if not self._flood_left or flood is None:
            self._flood_left = 0
            return
        notif_id, _, payload = flood
        self._flood_left = self._flood_left - 1 if self.notify(notif_id, payload) else 0

    def _on_message(self, raw: bytes) -> None:
        message = parse_message(raw)
        with self._cond:
            self._messages.append(raw)
            if message is None:
                self._invalid.append(raw)
        if message is None:
            _log(f"invalid message ignored: {raw.hex()}")
            return
        request = Request(message.msg_id, message.seq, message.payload)
        self._flood_left = 0  # a request ends the flood that followed the answer before it
        with self._cond:
            self._requests.append(request)
            self._cond.notify_all()
        _log(f"request id=0x{request.cmd_id:02X} seq={request.seq} payload={request.payload.hex()}")
        self._answer(request)

    def _answer(self, request: Request) -> None:
        with self._cond:
            drop_trigger = self._drop_triggers.pop(request.cmd_id, None)
            if drop_trigger is False:
                action = None
            else:
                once = self._once.get(request.cmd_id)
                action = once.popleft() if once else self._behaviours.get(request.cmd_id)
        if drop_trigger is False:
            self._drop_link()
            return
        if action is None:
            action = self.model.handler(request.cmd_id) or _not_supported
        self._drop_after_answer = bool(drop_trigger)
        try:
            answer = action(self, request)
        except Exception:
            text = traceback.format_exc()
            self.handler_errors.append(text)
            print(f"kit emulator: handler of 0x{request.cmd_id:02X} failed:\n{text}",
                  file=sys.stderr, flush=True)
            answer = None
        if answer is not None and self._peer:
            status, payload = answer
            self.send_raw(response_frame(request, status, payload))
            _log(f"answer id=0x{request.cmd_id:02X} seq={request.seq} status={status}")
            with self._cond:
                flood = self._flood_after_answers
            self._flood_left = flood[1] if flood is not None else 0
        if self._drop_after_answer:
            self._drop_after_answer = False
            self._drop_link()


# --- command line ----------------------------------------------------------

def _parse_id(text: str) -> int:
    value = int(text, 16) if text.lower().startswith("0x") else int(text, 10)
    if not 0 <= value <= 0xFF:
        raise ValueError(f"id out of range: {text}")
    return value


def _parse_hex(args: List[str], index: int) -> bytes:
    return bytes.fromhex(args[index]) if len(args) > index else b""


def _format_request(request: Request) -> str:
    return " ".join(str(part) for part in (request.cmd_id, request.seq, request.payload.hex()) if part != "")


class ControlSession:
    """The line protocol of the command line: one command in, one reply out."""

    COMMANDS = [
        ("answer", "<id> <status> [hex]", "answer every request <id> with this status and payload"),
        ("answer-once", "<id> <status> [hex]", "answer the next request <id> only (queued)"),
        ("silent", "<id>", "never answer <id>"),
        ("default", "<id>", "forget what was scripted for <id>"),
        ("notify", "<id> [hex]", "send a notification"),
        ("flood", "<id> <count> [hex]", "send <count> notifications back to back: OK <sent>"),
        ("flood-after", "<id> <count> [hex]", "follow every answer with <count> notifications (0: stop)"),
        ("raw", "<hex>", "send bytes as they are"),
        ("stale", "<hex>", "write bytes into the terminal while no client holds it, for the next one to find"),
        ("badcrc", "<id> [hex]", "send a notification frame with a wrong CRC"),
        ("truncated", "<id> <n> [hex]", "send the first <n> bytes of a notification frame"),
        ("drop", "", "close the link now (the kit restarts)"),
        ("drop-after", "<id> [answer]", "close the link at the next request <id>, after answering it with 'answer'"),
        ("downtime", "<ms>", "after each restart, refuse connections for <ms> milliseconds"),
        ("refuse", "", "refuse new connections"),
        ("accept", "", "accept new connections again"),
        ("requests", "", "list the requests received: REQ <id> <seq> <hex>"),
        ("wait", "<id> <timeout_ms> [count]", "wait for the <count>-th request <id>: OK <id> <seq> <hex>"),
        ("clear", "", "empty the request log"),
        ("connections", "", "number of connections accepted so far: OK <n>"),
        ("wait-connections", "<n> <timeout_ms>", "wait until <n> connections were accepted"),
        ("stats", "", "receive counters"),
        ("model", "<json>", "set the kit model's identity attributes, e.g. model {\"info_version\": 3}"),
        ("help", "", "this list"),
        ("quit", "", "stop the emulator"),
    ]

    def __init__(self, emulator: KitEmulator, out=sys.stdout):
        self.emulator = emulator
        self.out = out
        self.finished = False

    def _reply(self, *lines: str) -> None:
        self.out.write("".join(line + "\n" for line in lines))
        self.out.flush()

    def handle(self, line: str) -> None:
        words = line.split()
        if not words:
            return
        name, args = words[0], words[1:]
        method = getattr(self, "cmd_" + name.replace("-", "_"), None)
        if method is None:
            self._reply(f"ERR unknown command: {name}")
            return
        try:
            method(args)
        except (ValueError, IndexError):
            usage = next(u for n, u, _ in self.COMMANDS if n == name)
            self._reply(f"ERR usage: {name} {usage}".rstrip())
        except Exception as error:
            self._reply(f"ERR {error}")

    def _sent(self, ok: bool) -> None:
        self._reply("OK" if ok else "ERR not connected")

    def cmd_answer(self, args):
        self.emulator.set_answer(_parse_id(args[0]), _parse_hex(args, 2), int(args[1], 0))
        self._reply("OK")

    def cmd_answer_once(self, args):
        self.emulator.set_answer_once(_parse_id(args[0]), _parse_hex(args, 2), int(args[1], 0))
        self._reply("OK")

    def cmd_silent(self, args):
        self.emulator.set_silent(_parse_id(args[0]))
        self._reply("OK")

    def cmd_default(self, args):
        self.emulator.reset_behaviour(_parse_id(args[0]))
        self._reply("OK")

    def cmd_notify(self, args):
        self._sent(self.emulator.notify(_parse_id(args[0]), _parse_hex(args, 1)))

    def cmd_flood(self, args):
        self._reply(f"OK {self.emulator.flood(_parse_id(args[0]), int(args[1], 10), _parse_hex(args, 2))}")

    def cmd_flood_after(self, args):
        self.emulator.flood_after_answers(_parse_id(args[0]), int(args[1], 10), _parse_hex(args, 2))
        self._reply("OK")

    def cmd_raw(self, args):
        self._sent(self.emulator.send_raw(bytes.fromhex(args[0])))

    def cmd_stale(self, args):
        self._reply("OK" if self.emulator.send_stale(bytes.fromhex(args[0])) else "ERR a client holds the terminal")

    def cmd_badcrc(self, args):
        self._sent(self.emulator.notify(_parse_id(args[0]), _parse_hex(args, 1), bad_crc=True))

    def cmd_truncated(self, args):
        keep = int(args[1], 10)
        self._sent(self.emulator.notify(_parse_id(args[0]), _parse_hex(args, 2), truncate=keep))

    def cmd_drop(self, args):
        self.emulator.drop()
        self._reply("OK")

    def cmd_drop_after(self, args):
        if len(args) > 1 and args[1] != "answer":
            raise ValueError(args[1])
        self.emulator.drop_after_request(_parse_id(args[0]), answer_first=len(args) > 1)
        self._reply("OK")

    def cmd_downtime(self, args):
        self.emulator.restart_downtime(int(args[0], 10) / 1000.0)
        self._reply("OK")

    def cmd_refuse(self, args):
        self.emulator.refuse_connections()
        self._reply("OK")

    def cmd_accept(self, args):
        self.emulator.accept_connections()
        self._reply("OK")

    def cmd_requests(self, args):
        self._reply("OK", *("REQ " + _format_request(r) for r in self.emulator.requests()), "END")

    def cmd_wait(self, args):
        count = int(args[2], 10) if len(args) > 2 else 1
        request = self.emulator.wait_for_request(_parse_id(args[0]), int(args[1], 10) / 1000.0, count)
        self._reply("ERR timeout" if request is None else "OK " + _format_request(request))

    def cmd_clear(self, args):
        self.emulator.clear_requests()
        self._reply("OK")

    def cmd_connections(self, args):
        self._reply(f"OK {self.emulator.connections}")

    def cmd_wait_connections(self, args):
        count, timeout = int(args[0], 10), int(args[1], 10) / 1000.0
        if self.emulator.wait_for_connections(count, timeout):
            self._reply(f"OK {self.emulator.connections}")
        else:
            self._reply("ERR timeout")

    def cmd_stats(self, args):
        self._reply("OK " + " ".join(f"{k}={v}" for k, v in self.emulator.stats().items()))

    def cmd_model(self, args):
        self.emulator.model.configure(json.loads(" ".join(args)))
        self._reply("OK")

    def cmd_help(self, args):
        self._reply("OK", *(f"{n} {u}".rstrip().ljust(34) + f" {d}" for n, u, d in self.COMMANDS), "END")

    def cmd_quit(self, args):
        self.finished = True
        self._reply("OK")


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(description="Emulated kit for kitsh tests.")
    kind = parser.add_mutually_exclusive_group(required=True)
    kind.add_argument("--tcp", action="store_true", help="listen on 127.0.0.1")
    kind.add_argument("--pty", action="store_true", help="serve a pseudo-terminal")
    parser.add_argument("--port", type=int, default=0, help="TCP port (default: any free one)")
    options = parser.parse_args(argv)
    emulator = KitEmulator("tcp" if options.tcp else "pty", port=options.port)
    try:
        print(emulator.address_line(), flush=True)
        session = ControlSession(emulator)
        for line in sys.stdin:
            session.handle(line)
            if session.finished:
                break
    except KeyboardInterrupt:
        pass
    finally:
        emulator.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
