"""The emulated kit's output commands: which requests it accepts and what it records."""

import unittest

from kit_model import KitModel
from kit_protocol import Request, Status
from kit_features.output import OUTPUT_PLAY, OUTPUT_STOP, OutputRequest

BLOCK_0482 = bytes(30) + b"\x00\x00"


def send(model: KitModel, cmd_id: int, hex_payload: str):
    return model.handler(cmd_id)(None, Request(cmd_id, 1, bytes.fromhex(hex_payload)))


class OutputCommandsTest(unittest.TestCase):
    def test_forms_of_the_ic_engines_are_accepted_and_recorded(self):
        model = KitModel()  # two slots
        cases = [
            # 0482 synthesizer: two slots with their masks, the 32-byte block.
            (OUTPUT_PLAY, "0002 000F 0103 01 0020" + BLOCK_0482.hex(),
             OutputRequest(OUTPUT_PLAY, [0, 1], [0x0F, 0x03], 1, bytes.fromhex("0020") + BLOCK_0482,
                           {"words": BLOCK_0482})),
            # 7350 synthesizer start and stop: the control word.
            (OUTPUT_PLAY, "0001 0001 01 0002 3101",
             OutputRequest(OUTPUT_PLAY, [0], [1], 1, bytes.fromhex("0002 3101"), {"words": b"\x31\x01"})),
            (OUTPUT_STOP, "0002 0001 01 0002 2018",
             OutputRequest(OUTPUT_STOP, [0, 1], None, 1, bytes.fromhex("0002 2018"), {"words": b"\x20\x18"})),
            # RAM playback start (rate first) and stop.
            (OUTPUT_PLAY, "0001 010F 00 00000010 0004 9464 0007",
             OutputRequest(OUTPUT_PLAY, [1], [0x0F], 0, bytes.fromhex("00000010 0004 9464 0007"),
                           {"rate": 16, "words": bytes.fromhex("9464 0007")})),
            (OUTPUT_STOP, "0001 00 00 0004 03FF 0000",
             OutputRequest(OUTPUT_STOP, [0], None, 0, bytes.fromhex("0004 03FF 0000"),
                           {"words": bytes.fromhex("03FF 0000")})),
            # No slots at all.
            (OUTPUT_STOP, "0000 01 0002 0008",
             OutputRequest(OUTPUT_STOP, [], None, 1, bytes.fromhex("0002 0008"), {"words": b"\x00\x08"})),
        ]
        for cmd_id, payload, recorded in cases:
            with self.subTest(payload=payload):
                self.assertEqual(send(model, cmd_id, payload), (Status.SUCCESS, b""))
                self.assertEqual(model.output_requests[-1], recorded)
        self.assertEqual(len(model.output_requests), len(cases))

    def test_malformed_requests_are_refused_and_not_recorded(self):
        model = KitModel()
        cases = [
            (OUTPUT_PLAY, ""),                             # no slot count
            (OUTPUT_PLAY, "0002 000F 01"),                 # fewer entries than counted
            (OUTPUT_PLAY, "0001 020F 01 0002 3101"),       # no slot 2 on this kit
            (OUTPUT_PLAY, "0001 000F 07 0002 3101"),       # unknown output type
            (OUTPUT_PLAY, "0001 000F 01 0003 310100"),     # synthesizer block of neither size
            (OUTPUT_PLAY, "0001 000F 01 0002 31"),         # count beyond the data
            (OUTPUT_PLAY, "0001 000F 01 0002 310100"),     # data beyond the count
            (OUTPUT_PLAY, "0001 000F 00 0004 0000 0000"),  # RAM playback without its rate
            (OUTPUT_STOP, "0001 00 01 0020" + BLOCK_0482.hex()),  # stop takes the control word only
            (OUTPUT_STOP, "0001 00 00 00000008 0004 0000 0000"),  # stop has no rate
        ]
        for cmd_id, payload in cases:
            with self.subTest(payload=payload):
                self.assertEqual(send(model, cmd_id, payload), (Status.FORMAT_ERROR, b""))
        self.assertEqual(model.output_requests, [])


if __name__ == "__main__":
    unittest.main()
