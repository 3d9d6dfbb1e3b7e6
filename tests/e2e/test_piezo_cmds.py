"""The piezo command group against the emulated kit."""

import json
import unittest

from kitsh_e2e import command_results as results, run_kitsh, run_with_kit
from kitsh_tables import table_rows
from kit_emulator import KitEmulator
from kit_features.piezo import GET_PIEZO_CONFIG, SET_PIEZO_CONFIG, decode_ranges

HEADERS = ["Slot id", "Channel Id", "MIN (mV)", "MAX (mV)"]


class PiezoGetRangeTest(unittest.TestCase):
    def test_table_and_json_in_key_order(self):
        with KitEmulator() as emu:
            # The kit lists them out of order; slot 0 channel 3 is no neighbour of channel 1.
            emu.model.piezo_ranges = [[1, 0, 9, -95024, 95024], [0, 3, 8, 500, -500], [0, 1, 7, -3000, 3000]]
            run = run_with_kit(emu, ["piezo getRange", "piezo g --json", "piezo G --json-pretty",
                                     "piezo getRange --json --json-pretty"])
            (table, table_ok), (compact, compact_ok), (pretty, pretty_ok), (both, both_ok) = results(run)
            self.assertTrue(table_ok and compact_ok and pretty_ok and both_ok, run.stdout)
            self.assertEqual([r.payload for r in emu.requests(GET_PIEZO_CONFIG)], [b""] * 4)

            self.assertIn("Extremums Piezos", table)
            self.assertEqual(table_rows(table, 4), [HEADERS, ["0", "1", "-3000", "3000"], ["0", "3", "500", "-500"],
                                                    ["1", "0", "-95024", "95024"]])

            # Named by position, not by slot or channel; the opaque byte is not shown.
            expected = {
                "0": {"slotId": 0, "channelId": 1, "min": -3000, "max": 3000},
                "1": {"slotId": 0, "channelId": 3, "min": 500, "max": -500},
                "2": {"slotId": 1, "channelId": 0, "min": -95024, "max": 95024},
            }
            self.assertEqual(len(compact.strip().splitlines()), 1)
            self.assertEqual(json.loads(compact, object_pairs_hook=list),
                             [(name, list(entry.items())) for name, entry in expected.items()])
            self.assertGreater(len(pretty.strip().splitlines()), 1)
            self.assertEqual(json.loads(pretty), expected)
            self.assertEqual(both, pretty)

    def test_an_empty_table(self):
        with KitEmulator() as emu:
            emu.model.piezo_ranges = []
            run = run_with_kit(emu, ["piezo getRange", "piezo getRange --json"])
            (table, table_ok), (doc, json_ok) = results(run)
            self.assertTrue(table_ok and json_ok, run.stdout)
            self.assertIn("Extremums Piezos", table)
            self.assertEqual(table_rows(table, 4), [HEADERS])
            self.assertEqual(doc.strip(), "{}")

    def test_a_kit_failure_prints_nothing(self):
        with KitEmulator() as emu:
            emu.set_answer(GET_PIEZO_CONFIG, bytes([0, 1, 0]))  # an entry cut short
            (output, ok), = results(run_with_kit(emu, ["piezo getRange"]))
            self.assertFalse(ok)
            self.assertIn("Request error", output)
            self.assertNotIn("Extremums Piezos", output)


class PiezoSetRangeTest(unittest.TestCase):
    def test_one_entry_changes_the_others_go_back_unchanged(self):
        with KitEmulator() as emu:
            emu.model.piezo_ranges = [[1, 0, 0x5A, -95024, 95024], [0, 1, 0x07, -10, 10]]
            run = run_with_kit(emu, ["piezo s 0 1 -3000 3000", "piezo setRange 2 0 -1000 1000",
                                     "piezo SetRange 0 0 500 -500"])
            outputs = results(run)
            self.assertEqual([ok for _, ok in outputs], [True] * 3, run.stdout)
            self.assertEqual([output for output, _ in outputs], ["\n"] * 3)

            # Each change reads the whole table, then writes it back whole in key order.
            self.assertEqual([r.cmd_id for r in emu.requests() if r.cmd_id in (GET_PIEZO_CONFIG, SET_PIEZO_CONFIG)],
                             [GET_PIEZO_CONFIG, SET_PIEZO_CONFIG] * 3)
            writes = [decode_ranges(r.payload) for r in emu.requests(SET_PIEZO_CONFIG)]
            self.assertEqual(writes[0], [[0, 1, 0x07, -3000, 3000], [1, 0, 0x5A, -95024, 95024]])
            # An output the kit did not list is added, opaque byte 0, at its key's place.
            self.assertEqual(writes[1], [[0, 1, 0x07, -3000, 3000], [1, 0, 0x5A, -95024, 95024],
                                         [2, 0, 0, -1000, 1000]])
            # A minimum above its maximum is sent as given.
            self.assertEqual(writes[2], [[0, 0, 0, 500, -500], [0, 1, 0x07, -3000, 3000],
                                         [1, 0, 0x5A, -95024, 95024], [2, 0, 0, -1000, 1000]])

    def test_incomplete_or_out_of_range_lines_send_nothing(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, ["piezo s 0 1 -3000", "piezo s 256 0 1 2", "piezo s 0 1 x 2",
                                     "piezo s 0 1 1 2147483648", "piezo s"])
            outputs = results(run)
            self.assertEqual([ok for _, ok in outputs], [False] * 5, run.stdout)
            self.assertIn("max is required", outputs[0][0])
            self.assertEqual(emu.requests(GET_PIEZO_CONFIG) + emu.requests(SET_PIEZO_CONFIG), [])

    def test_a_failed_read_writes_nothing(self):
        with KitEmulator() as emu:
            emu.set_answer(GET_PIEZO_CONFIG, status=3)
            (output, ok), = results(run_with_kit(emu, ["piezo s 0 1 -3000 3000"]))
            self.assertFalse(ok)
            self.assertIn("Request error", output)
            self.assertEqual(emu.requests(SET_PIEZO_CONFIG), [])


class PiezoGroupTest(unittest.TestCase):
    def test_without_a_kit(self):
        run = run_kitsh("piezo\npiezo getRange\npiezo s 0 1 -3000 3000\n")
        outputs = results(run)
        self.assertEqual([ok for _, ok in outputs], [False, False, False], run.stdout)
        for name, (output, _) in zip(["piezo", "piezo getRange", "piezo setRange"], outputs):
            self.assertIn(f"ERROR: The command [{name}] requires a connected DevKit", output)

    def test_help_lists_the_groups_at_their_place(self):
        run = run_kitsh("help\n")
        (output, ok), = results(run)
        self.assertTrue(ok, output)
        words = [line.split()[0] for line in output.splitlines() if line.startswith("  ") and line.split()]
        # htol comes after fw, register between htol and piezo.
        self.assertLess(words.index("fw"), words.index("htol"))
        self.assertLess(words.index("htol"), words.index("register"))
        self.assertLess(words.index("register"), words.index("piezo"))
        self.assertIn("  piezo                       Change the piezo ranges", output)
        self.assertIn("  htol                        HTOL Instructions", output)


if __name__ == "__main__":
    unittest.main()
