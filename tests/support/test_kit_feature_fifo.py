"""The emulated kit's FIFO commands: what it accepts and what it keeps."""

import unittest

from kit_features.fifo import GET_FIFO_DEPTH, RAM_BUFFER_WRITE, SET_FIFO_DEPTH
from kit_features.output import FIFO_PLAYBACK, OUTPUT_PLAY, OutputRequest
from kit_model import DONE, FORMAT_ERROR, KitModel
from kit_protocol import Request, Status

# Slot 0 on channel 0, FIFO playback, 8 kilo-samples per second, 6 bytes.
FIFO_PLAY = bytes([0, 1, 0, 0x01, 2, 0, 0, 0, 8, 0, 0, 0, 6])


def ask(model: KitModel, cmd_id: int, payload: bytes):
    return model.handler(cmd_id)(None, Request(cmd_id, 0, payload))


class FifoCommandsTest(unittest.TestCase):
    def test_depth_buffer_and_play_are_kept(self):
        model = KitModel()
        self.assertEqual(ask(model, GET_FIFO_DEPTH, b"\x01"), (Status.SUCCESS, b"\x00\x40"))
        self.assertEqual(ask(model, SET_FIFO_DEPTH, b"\x01\x01\x2C"), DONE)
        self.assertEqual(ask(model, GET_FIFO_DEPTH, b"\x01"), (Status.SUCCESS, b"\x01\x2C"))
        self.assertEqual(ask(model, RAM_BUFFER_WRITE, bytes([0, 0, 0, 2, 0, 2, 7, 8])), DONE)
        self.assertEqual(bytes(model.ram_buffer), bytes([0, 0, 7, 8]))
        self.assertEqual(ask(model, OUTPUT_PLAY, FIFO_PLAY), DONE)
        self.assertEqual(model.output_requests, [OutputRequest(OUTPUT_PLAY, [0], [0x01], FIFO_PLAYBACK, FIFO_PLAY[5:],
                                                               {"rate": 8, "byte_count": 6})])
        model.reset()
        self.assertEqual((model.fifo_depths, bytes(model.ram_buffer)), ({}, b""))

    def test_malformed_requests_are_refused(self):
        model = KitModel()
        model.configure({"ram_buffer_size": 4096})
        cases = [
            (GET_FIFO_DEPTH, b""),
            (GET_FIFO_DEPTH, b"\x02"),                                 # the kit has slots 0 and 1
            (SET_FIFO_DEPTH, b"\x00\x01"),
            (SET_FIFO_DEPTH, b"\x02\x00\x01"),
            (RAM_BUFFER_WRITE, bytes([0, 0, 0, 0, 0, 2, 7])),          # fewer bytes than announced
            (RAM_BUFFER_WRITE, bytes([0, 0, 0, 0, 0, 0])),             # nothing to write
            (RAM_BUFFER_WRITE, bytes([0, 0, 0, 0, 0x08, 0x01]) + bytes(2049)),
            (RAM_BUFFER_WRITE, bytes([0, 0, 0x0F, 0xFF, 0, 2, 7, 8])),  # beyond the buffer
            (OUTPUT_PLAY, FIFO_PLAY[:-1]),
            (OUTPUT_PLAY, FIFO_PLAY + b"\x00"),
            (OUTPUT_PLAY, FIFO_PLAY[:8] + b"\x2C" + FIFO_PLAY[9:]),     # rate 44
        ]
        for cmd_id, payload in cases:
            with self.subTest(cmd=cmd_id, payload=payload.hex()):
                self.assertEqual(ask(model, cmd_id, payload), FORMAT_ERROR)
        self.assertEqual((bytes(model.ram_buffer), model.output_requests), (b"", []))


if __name__ == "__main__":
    unittest.main()
