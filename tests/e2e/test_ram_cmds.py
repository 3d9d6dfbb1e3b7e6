"""The ram command group against the emulated kit."""

import json
import os
import tempfile
import unittest
from typing import List

from kitsh_e2e import command_results as results, kit_args, run_kitsh, run_with_kit
from kit_emulator import KitEmulator
from kit_features.ram import IC_RAM_WORDS, READ_RAM, WRITE_RAM, ram_words

TABLE_HEAD = ("|=====================|\n"
              "|      RAM Data       |\n"
              "|=====================|\n"
              "| Address  |  Value   |\n"
              "|==========|==========|\n")
TABLE_END = "|=====================|\n"

# The decode error that ends a refused data text (exit code 127).
DECODE_ERROR = "ERROR: Cannot decode config file."


def table(*rows) -> str:
    """The table ram read prints for these (address, value) cells."""
    return TABLE_HEAD + "".join(f"|  {a}  |  {v}  |\n" for a, v in rows) + TABLE_END


def payloads(emu: KitEmulator, cmd_id: int) -> List[bytes]:
    return [r.payload for r in emu.requests(cmd_id)]


def read_request(slot: int, address: int, length: int) -> bytes:
    return bytes([slot]) + address.to_bytes(2, "big") + length.to_bytes(2, "big")


class RamWriteReadTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def test_words_written_are_read_back_as_table_json_and_json_file(self):
        path = os.path.join(self.dir.name, "ram.json")
        with KitEmulator() as emu:
            run = run_with_kit(emu, [
                "ram write 0 --address 16 --data 0x123400AB",
                "ram b 1 --address 1022 --data abcdEF01",
                "ram read 0 -a 16 -l 4",
                "RAM R 1 --address 1022 --length 4",
                "ram read 0 -a 16 -l 4 --json",
                "ram read 0 -a 16 -l 4 --json-pretty",
                "ram read 0 -a 16 -l 4 --json --json-pretty",
                f"ram read 0 -a 16 -l 4 --json -f {path}",
                f"ram read 1 -a 1022 -l 4 --json-pretty --file {path}",
            ])
            outputs = results(run)
            self.assertEqual([ok for _, ok in outputs], [True] * 9, run.stdout)
            self.assertEqual(payloads(emu, WRITE_RAM), [bytes.fromhex("00 01 0010 0004 1234 00AB"),
                                                        bytes.fromhex("01 01 03FE 0004 ABCD EF01")])
            self.assertEqual(ram_words(emu.model, 0, 16, 2), [0x1234, 0x00AB])
            self.assertEqual(payloads(emu, READ_RAM)[:2], [read_request(0, 16, 4), read_request(1, 1022, 4)])

        written, written_b, read, read_b, compact, pretty, both, to_file, to_file_b = (o for o, _ in outputs)
        self.assertEqual(written, "Blob: 0x123400AB\n\n")
        self.assertEqual(written_b, "Blob: abcdEF01\n\n")
        # Four digits in the table, at least two in the JSON.
        self.assertEqual(read, table(("0x0010", "0x1234"), ("0x0011", "0x00AB")) + "\n")
        self.assertEqual(read_b, table(("0x03FE", "0xABCD"), ("0x03FF", "0xEF01")) + "\n")
        expected = {"ram data": {"16": {"address": "0x0010", "value": "0x1234"},
                                 "17": {"address": "0x0011", "value": "0xAB"}}}
        self.assertEqual(compact, json.dumps(expected, separators=(",", ":")) + "\n")
        self.assertEqual(json.loads(pretty), expected)
        self.assertIn('\n  "ram data" : {\n    "16" : {\n      "address" : "0x0010",\n', pretty)
        self.assertEqual(both, pretty)
        # The JSON went to the file, appended one document after the other.
        self.assertEqual((to_file, to_file_b), ("\n", "\n"))
        with open(path, encoding="utf-8") as f:
            text = f.read()
        first, end = json.JSONDecoder().raw_decode(text)
        self.assertEqual(first, expected)
        self.assertEqual(json.loads(text[end:]), {"ram data": {
            "1022": {"address": "0x03FE", "value": "0xABCD"}, "1023": {"address": "0x03FF", "value": "0xEF01"}}})

    def test_a_file_without_a_json_flag_is_left_alone(self):
        path = os.path.join(self.dir.name, "ram.json")
        with KitEmulator() as emu:
            (output, ok), = results(run_with_kit(emu, [f"ram read 0 -l 2 -f {path}"]))
        self.assertTrue(ok, output)
        self.assertEqual(output, table(("0x0000", "0x0000")) + "\n")
        self.assertFalse(os.path.exists(path))

    def test_a_json_file_that_cannot_be_opened_fails_before_reading(self):
        missing = os.path.join(self.dir.name, "no-such-dir", "ram.json")
        with KitEmulator() as emu:
            run = run_with_kit(emu, [f"ram read 0 -l 4 --json -f {missing}"])
            (output, ok), = results(run)
            self.assertFalse(ok)
            self.assertEqual(output, f"Cannot open the file [{missing}] for appending\n")
            self.assertEqual(payloads(emu, READ_RAM), [])

    def test_default_length_reads_to_the_end_of_the_ram(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, ["ram read 0", "ram read 0 -a 100", "ram read 0 -a 1023 -l 0",
                                     "ram read 0 -a 1024", "ram read 0 -a 3000"])
            outputs = results(run)
            self.assertEqual([ok for _, ok in outputs], [True, True, True, False, False], run.stdout)
            # Two bytes a word from the address to word 1023; nothing read past it.
            self.assertEqual(payloads(emu, READ_RAM), [read_request(0, 0, 2 * IC_RAM_WORDS),
                                                       read_request(0, 100, 1848), read_request(0, 1023, 2)])
        self.assertEqual(outputs[0][0].count("|  0x0000  |\n"), IC_RAM_WORDS)
        self.assertIn("|  0x03FF  |", outputs[1][0])
        self.assertEqual(outputs[2][0], table(("0x03FF", "0x0000")) + "\n")
        for (output, _), address in zip(outputs[3:], (1024, 3000)):
            self.assertEqual(output, f"ERROR: Address {address} is past the end of the IC RAM "
                                     "(1024 words, addresses 0 to 1023)\n")

    def test_default_length_needs_the_ram_size_of_a_connected_ic(self):
        cases = [
            ({"slots": [["KYR7350 A", 0, 0, 2], ["KYR7350 B", 0, 0, 2]]},
             "ERROR: The DevKit reports no connected IC, so the RAM size is unknown: "
             "give the length with --length\n"),
            ({"slots": []},
             "ERROR: The DevKit reports no connected IC, so the RAM size is unknown: "
             "give the length with --length\n"),
            ({"product_id": 99},  # a product that names no IC family
             "ERROR: The RAM size of the DevKit's IC is unknown: give the length with --length\n"),
        ]
        for settings, message in cases:
            with self.subTest(settings=settings), KitEmulator() as emu:
                emu.model.configure(settings)
                run = run_with_kit(emu, ["ram read 0", "ram read 0 -l 2 --json"])
                (refused, refused_ok), (read, read_ok) = results(run)
                self.assertFalse(refused_ok)
                self.assertEqual(refused, message)
                # Only the read with a length went out: it needs no RAM size
                # (a kit without slots refuses it).
                self.assertEqual(payloads(emu, READ_RAM), [read_request(0, 0, 2)])
                if settings.get("slots") != []:
                    self.assertTrue(read_ok, run.stdout)
                    self.assertEqual(json.loads(read), {"ram data": {"0": {"address": "0x0000", "value": "0x00"}}})

    def test_less_than_a_word_prints_nothing(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, ["ram read 0 -a 5 -l 1", "ram read 0 -a 5 -l 1 --json"])
            self.assertEqual(results(run), [("\n", True), ("\n", True)], run.stdout)
            self.assertEqual(payloads(emu, READ_RAM), [read_request(0, 5, 1)] * 2)

    def test_a_read_the_kit_rejects_fails_and_prints_nothing(self):
        with KitEmulator() as emu:
            (output, ok), = results(run_with_kit(emu, ["ram read 0 -a 1000 -l 100"]))
            self.assertFalse(ok)
            self.assertIn("Request error", output)
            self.assertNotIn("RAM Data", output)


class RamWriteRefusedTest(unittest.TestCase):
    def test_data_texts_that_are_not_whole_hexadecimal_words_send_nothing(self):
        too_long = "AB" * 65524
        cases = [
            ("123", "ERROR: Data string is not a multiple of 16bits. 12 bits remaining"),
            ("0x12345", "ERROR: Data string is not a multiple of 16bits. 4 bits remaining"),
            ("0X12", "ERROR: Data string is not hex"),
            ("12G4", "ERROR: Data string is not hex"),
            ("0x0x1234", "ERROR: Data string is not hex"),
            (too_long, "ERROR: Data string is too long. RAM write of 65524 bytes in 1 block(s): "
                       "one write carries at most 65523"),
        ]
        with KitEmulator() as emu:
            run = run_with_kit(emu, [f"ram write 0 --address 16 --data {data}" for data, _ in cases])
            outputs = results(run)
            self.assertEqual(len(outputs), len(cases), run.stdout[-2000:])
            for (data, message), (output, ok) in zip(cases, outputs):
                self.assertFalse(ok)
                self.assertTrue(output.startswith(f"Blob: {data}\n{message}\n{DECODE_ERROR}\n"), output[-300:])
            self.assertEqual(payloads(emu, WRITE_RAM), [])

    def test_the_largest_write_goes_out_whole(self):
        # The most whole words below the refused text: the link carries them,
        # and the kit refuses them as they reach past its RAM.
        with KitEmulator() as emu:
            (output, ok), = results(run_with_kit(emu, ["ram write 0 --address 0 --data " + "AB" * 65522]))
            self.assertFalse(ok)
            self.assertIn("Request error", output[-300:])
            self.assertEqual(payloads(emu, WRITE_RAM), [bytes.fromhex("00 01 0000 FFF2") + b"\xAB" * 65522])

    def test_an_empty_text_writes_an_empty_block(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, ["ram write 1 --address 5 --data 0x"])
            self.assertEqual(results(run), [("Blob: 0x\n\n", True)], run.stdout)
            self.assertEqual(payloads(emu, WRITE_RAM), [bytes.fromhex("01 01 0005 0000")])

    def test_a_refused_text_stops_a_script_with_code_127(self):
        with tempfile.TemporaryDirectory() as folder, KitEmulator() as emu:
            script = os.path.join(folder, "script.txt")
            with open(script, "w", encoding="utf-8") as f:
                f.write("ram write 0 --address 0 --data 123\nram read 0 -l 2\n")
            run = run_kitsh("", (*kit_args(emu), "-f", script))
            self.assertEqual(run.status, 127, run.stdout)
            self.assertEqual(payloads(emu, WRITE_RAM) + payloads(emu, READ_RAM), [])

    def test_options_the_parser_refuses(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, ["ram write 0 --data 1234", "ram write 0 --address 1", "ram write --address 1 --data 12",
                                     "ram write 0 -a 1 --data 1234", "ram write 256 --address 0 --data 1234",
                                     "ram read 0 -l 65536", "ram read"])
            self.assertEqual([ok for _, ok in results(run)], [False] * 7, run.stdout)
            self.assertEqual(payloads(emu, WRITE_RAM) + payloads(emu, READ_RAM), [])


class RamGroupTest(unittest.TestCase):
    def test_without_a_kit(self):
        run = run_kitsh("ram\nram read 0 -l 2\nram b 0 --address 0 --data 1234\n")
        outputs = results(run)
        self.assertEqual([ok for _, ok in outputs], [False] * 3, run.stdout)
        for (output, _), name in zip(outputs, ("ram", "ram read", "ram write")):
            self.assertEqual(output, f"ERROR: The command [{name}] requires a connected DevKit, "
                                     "but none were found.\n\n")

    def test_listed_in_the_help_after_register(self):
        run = run_kitsh("help\nhelp-details\n")
        (short, _), (details, _) = results(run)
        words = [line.split()[0] for line in short.splitlines() if line.startswith("  ") and line.strip()]
        self.assertIn("ram", words)
        self.assertGreater(words.index("ram"), words.index("register"))
        self.assertRegex(short, r"\n  ram +Write in RAM\n")
        self.assertRegex(details, r"\n +write, b +Write RAM Blob\n")
        self.assertRegex(details, r"\n +read, r +Read RAM blob\n")


if __name__ == "__main__":
    unittest.main()
