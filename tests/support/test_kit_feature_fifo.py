"""The emulated kit's FIFO commands: what it accepts, and how its OutputPlay
handler shares the command with the other output engines."""

import unittest

import kit_model
from kit_features import fifo
from kit_features.fifo import GET_FIFO_DEPTH, OUTPUT_PLAY, RAM_BUFFER_WRITE, SET_FIFO_DEPTH, FifoPlay
from kit_model import DONE, FORMAT_ERROR, KitModel
from kit_protocol import Request, Status

FIFO_PLAY = bytes([0, 1, 0, 0x01, 2, 0, 0, 0, 8, 0, 0, 0, 6])
SYNTH_PLAY = bytes([0, 1, 0, 0x01, 1, 0xAA, 0xBB])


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
        self.assertEqual(model.fifo_plays, [FifoPlay([(0, 0x01)], 8, 6)])
        model.reset()
        self.assertEqual((model.fifo_depths, bytes(model.ram_buffer), model.fifo_plays), ({}, b"", []))

    def test_malformed_requests_are_refused(self):
        model = KitModel()
        model.configure({"ram_buffer_size": 4096})
        cases = [
            (GET_FIFO_DEPTH, b""),
            (GET_FIFO_DEPTH, b"\x02"),                                # the kit has slots 0 and 1
            (SET_FIFO_DEPTH, b"\x00\x01"),
            (RAM_BUFFER_WRITE, bytes([0, 0, 0, 0, 0, 2, 7])),          # fewer bytes than announced
            (RAM_BUFFER_WRITE, bytes([0, 0, 0, 0, 0, 0])),             # nothing to write
            (RAM_BUFFER_WRITE, bytes([0, 0, 0, 0, 0x08, 0x01]) + bytes(2049)),
            (RAM_BUFFER_WRITE, bytes([0, 0, 0x0F, 0xFF, 0, 2, 7, 8])),  # beyond the buffer
            (OUTPUT_PLAY, FIFO_PLAY[:-1]),
            (OUTPUT_PLAY, FIFO_PLAY[:8] + b"\x2C" + FIFO_PLAY[9:]),     # rate 44
            (OUTPUT_PLAY, FIFO_PLAY[:9] + bytes([0, 0, 0x10, 0x01])),   # more than the buffer
            (OUTPUT_PLAY, bytes([0, 1, 2, 0x01]) + FIFO_PLAY[4:]),      # slot 2
            (OUTPUT_PLAY, bytes([0, 0, 2]) + FIFO_PLAY[5:]),            # no slot
        ]
        for cmd_id, payload in cases:
            with self.subTest(cmd=cmd_id, payload=payload.hex()):
                self.assertEqual(ask(model, cmd_id, payload), FORMAT_ERROR)
        self.assertEqual((bytes(model.ram_buffer), model.fifo_plays), (b"", []))


class OutputPlaySharingTest(unittest.TestCase):
    def setUp(self):
        saved = (kit_model._COMMANDS.get(OUTPUT_PLAY), fifo._other_output_play)
        self.addCleanup(self.restore, *saved)

    @staticmethod
    def restore(registered, other):
        kit_model._COMMANDS.pop(OUTPUT_PLAY, None)
        if registered is not None:
            kit_model._COMMANDS[OUTPUT_PLAY] = registered
        fifo._other_output_play = other

    def test_other_output_types_go_to_the_handler_another_feature_registered(self):
        calls = []

        def synthesizer(model, emulator, request):
            calls.append(request.payload)
            return Status.SUCCESS, b"synth"

        # What another feature module's @command(OUTPUT_PLAY) leaves before any model exists.
        kit_model._COMMANDS[OUTPUT_PLAY] = synthesizer
        fifo._other_output_play = None
        model = KitModel()
        self.assertEqual(ask(model, OUTPUT_PLAY, SYNTH_PLAY), (Status.SUCCESS, b"synth"))
        self.assertEqual(ask(model, OUTPUT_PLAY, FIFO_PLAY), DONE)
        self.assertEqual(calls, [SYNTH_PLAY])
        self.assertEqual(model.fifo_plays, [FifoPlay([(0, 0x01)], 8, 6)])
        # A second model keeps the chain as it is.
        self.assertEqual(ask(KitModel(), OUTPUT_PLAY, SYNTH_PLAY), (Status.SUCCESS, b"synth"))
        self.assertEqual(len(calls), 2)

    def test_other_output_types_are_not_supported_alone(self):
        kit_model._COMMANDS.pop(OUTPUT_PLAY, None)
        fifo._other_output_play = None
        self.assertEqual(ask(KitModel(), OUTPUT_PLAY, SYNTH_PLAY), (Status.NOT_SUPPORTED, b""))


if __name__ == "__main__":
    unittest.main()
