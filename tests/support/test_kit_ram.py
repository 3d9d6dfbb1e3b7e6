"""The emulated kit's IC RAM: what its WriteRam and ReadRam handlers accept
and keep, called directly on a model."""

import unittest

from kit_features.ram import IC_RAM_WORDS, READ_RAM, WRITE_RAM, ram_words
from kit_model import KitModel
from kit_protocol import Request, Status

FORMAT_ERROR = (Status.FORMAT_ERROR, b"")


def call(model, cmd_id, hex_payload):
    return model.handler(cmd_id)(None, Request(cmd_id, 0, bytes.fromhex(hex_payload)))


class IcRamTest(unittest.TestCase):
    def setUp(self):
        self.model = KitModel()

    def test_blocks_are_written_in_order_and_read_back(self):
        # Two blocks, the second overlapping the first; an odd count leaves the
        # low byte of its last word alone.
        self.assertEqual(call(self.model, WRITE_RAM, "01 03 0010 0004 1111 2222 0011 0002 3333 0020 0001 AB"),
                         (Status.SUCCESS, b""))
        self.assertEqual(ram_words(self.model, 1, 0x10, 2), [0x1111, 0x3333])
        self.assertEqual(ram_words(self.model, 1, 0x20, 1), [0xAB00])
        self.assertEqual(ram_words(self.model, 0, 0x10, 2), [0, 0])  # each slot its own RAM
        # The length as two leading bytes, then whole words only.
        self.assertEqual(call(self.model, READ_RAM, "01 0010 0005"), (Status.SUCCESS, bytes.fromhex("0005 1111 3333")))
        self.assertEqual(call(self.model, READ_RAM, "01 03FF 0002"), (Status.SUCCESS, bytes.fromhex("0002 0000")))
        self.assertEqual(call(self.model, WRITE_RAM, "00 00"), (Status.SUCCESS, b""))

    def test_requests_it_refuses_change_nothing(self):
        last = f"{IC_RAM_WORDS - 1:04X}"
        for cmd_id, payload in [
            (WRITE_RAM, ""),
            (WRITE_RAM, "00"),
            (WRITE_RAM, "00 01 0000 0002 12"),            # fewer bytes than counted
            (WRITE_RAM, "00 01 0000 0001 12 34"),         # more
            (WRITE_RAM, "00 02 0000 0002 1234"),          # a block missing
            (WRITE_RAM, f"00 02 0000 0002 5555 {last} 0004 12345678"),  # the second past the end
            (WRITE_RAM, "02 01 0000 0002 1234"),          # no such slot
            (READ_RAM, "00 0000"),
            (READ_RAM, "00 0000 0002 00"),
            (READ_RAM, f"00 {last} 0004"),
            (READ_RAM, "02 0000 0002"),
        ]:
            with self.subTest(cmd_id=cmd_id, payload=payload):
                self.assertEqual(call(self.model, cmd_id, payload), FORMAT_ERROR)
        self.assertEqual(ram_words(self.model, 0, 0, 1), [0])

    def test_a_restart_clears_the_ram(self):
        call(self.model, WRITE_RAM, "00 01 0005 0002 BEEF")
        self.model.reset()
        self.assertEqual(ram_words(self.model, 0, 5, 1), [0])


if __name__ == "__main__":
    unittest.main()
