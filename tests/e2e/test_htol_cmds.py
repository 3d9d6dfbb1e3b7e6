"""The htol command group against the emulated kit."""

import json
import struct
import unittest
from typing import List

from kitsh_e2e import command_results as results, run_kitsh, run_with_kit
from kitsh_tables import table_rows
from kit_emulator import KitEmulator
from kit_features.htol import (HTOL_DRIVER_INIT, HTOL_GET_RESULT, HTOL_IC_RESET, HTOL_SET_STATE, HTOL_TEMPERATURE,
                               HtolResult, parse_set_state)


def payloads(emu: KitEmulator, cmd_id: int) -> List[bytes]:
    return [r.payload for r in emu.requests(cmd_id)]


def json_pairs(text: str):
    """The JSON document with every object as its list of (name, value)
    pairs, so that order and repeated names show."""
    return json.loads(text, object_pairs_hook=list)


# A state-setting line with every required option; more options follow.
SET_STATE = "htol setState -i 0 --vAmp 1 -f 1"


class HtolInitTest(unittest.TestCase):
    def test_table_and_requests(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, ["htol init", "htol init 1 3"])
            (all_out, all_ok), (some_out, some_ok) = results(run)
            self.assertTrue(all_ok and some_ok, run.stdout)
            self.assertEqual(payloads(emu, HTOL_DRIVER_INIT), [b"", bytes([0, 2, 1, 3])])

            self.assertIn("SlotCard status", all_out)
            self.assertEqual(table_rows(all_out, 4), [
                ["IC index", "ESN", "Status", "Error message"],
                ["0", "ESN-A0", "On", ""],
                ["1", "ESN-B1", "On", ""],
                ["2", "", "Off", "Driver not responding"],
            ])
            self.assertEqual(table_rows(some_out, 4)[1:], [["1", "ESN-B1", "On", ""],
                                                           ["3", "", "Off", "No IC at index 3"]])

    def test_json_members_by_index_in_the_kits_order(self):
        with KitEmulator() as emu:
            emu.model.htol_ics = {7: ["", ""], 2: ["ESN \"quoted\"", "Lost \\ ack"], 0: ["E0", ""]}
            run = run_with_kit(emu, ["htol init 7 2 0 7 --json", "htol init 7 --json-pretty"])
            (compact, compact_ok), (pretty, pretty_ok) = results(run)
            self.assertTrue(compact_ok and pretty_ok, run.stdout)
            self.assertEqual(len(compact.strip().splitlines()), 1)
            self.assertEqual(json_pairs(compact), [
                ("7", [("active", True)]),
                ("2", [("active", False), ("esn", "ESN \"quoted\""), ("error", "Lost \\ ack")]),
                ("0", [("active", True), ("esn", "E0")]),
                ("7", [("active", True)]),
            ])
            self.assertGreater(len(pretty.strip().splitlines()), 1)
            self.assertEqual(json.loads(pretty), {"7": {"active": True}})


class HtolResultTest(unittest.TestCase):
    def test_tables(self):
        with KitEmulator() as emu:
            (output, ok), = results(run_with_kit(emu, ["htol getResult -i 1"]))
            self.assertTrue(ok, output)
            self.assertEqual(payloads(emu, HTOL_GET_RESULT), [bytes([1])])
            self.assertLess(output.index("Htol result"), output.index("V Feedback"))
            self.assertEqual(table_rows(output, 5), [
                ["Ic status", "Interrupt status", "Play Time (ms)", "Sense time (ms)", "Data offset (mv)"],
                [str(0x0101), str(0x8001), "201", "301", "-101"],
            ])
            self.assertEqual(table_rows(output, 2), [
                ["VFeedback", "Time delta (\u00b5s)"],
                ["-200", "10"], ["1501", "20"], ["-32768", "65535"],
            ])

    def test_json_with_and_without_samples(self):
        with KitEmulator() as emu:
            emu.model.htol_results[2] = HtolResult(0xFFFF, 0, 65535, -2147483648, [], 7)
            run = run_with_kit(emu, ["htol getResult -i 0 --json", "htol getResult -i 2 --json",
                                     "htol getResult --ic-index 2"])
            (full, full_ok), (empty, empty_ok), (table, table_ok) = results(run)
            self.assertTrue(full_ok and empty_ok and table_ok, run.stdout)
            self.assertEqual(json_pairs(full), [
                ("ic-status", 0x0100), ("interrupt-status", 0x8000), ("play-time", 200), ("sensing-time", 300),
                ("data-offset-mv", -100), ("data-array", [-200, 1500, -32768]),
                ("time-delta-array", [10, 20, 65535]),
            ])
            self.assertEqual(json.loads(empty), {
                "ic-status": 65535, "interrupt-status": 0, "play-time": 65535, "sensing-time": 7,
                "data-offset-mv": -2147483648, "data-array": [], "time-delta-array": [],
            })
            # No samples: the headers and no rows.
            self.assertEqual(table_rows(table, 2), [["VFeedback", "Time delta (\u00b5s)"]])

    def test_the_index_is_required_and_checked(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, ["htol getResult", "htol getResult -i 256", "htol getResult -i 9"])
            outputs = results(run)
            self.assertEqual([ok for _, ok in outputs], [False, False, False], run.stdout)
            self.assertIn("--ic-index is required", outputs[0][0])
            # Only the index the parser took reached the kit, which refused it.
            self.assertEqual(payloads(emu, HTOL_GET_RESULT), [bytes([9])])
            self.assertIn("Request error", outputs[2][0])
            self.assertNotIn("Htol result", outputs[2][0])


class HtolTemperatureTest(unittest.TestCase):
    def test_text_and_json(self):
        cases = [(23500, "23.5"), (25375, "25.375"), (-1500, "-1.5"), (0, "0")]
        for milli, shown in cases:
            with self.subTest(milli=milli), KitEmulator() as emu:
                emu.model.htol_temperature = milli
                run = run_with_kit(emu, ["htol get-temp", "htol get-temp --json"])
                (text, text_ok), (doc, json_ok) = results(run)
                self.assertTrue(text_ok and json_ok, run.stdout)
                self.assertEqual(text, f"Temperature: {shown} deg C\n")
                self.assertEqual(doc.strip(), '{"temperature":' + shown + '}')
                self.assertEqual(payloads(emu, HTOL_TEMPERATURE), [b"", b""])


class HtolSetStateTest(unittest.TestCase):
    def test_request_and_table(self):
        with KitEmulator() as emu:
            emu.model.htol_failing_positions = [1]
            (output, ok), = results(run_with_kit(emu, ["htol setState -i 1 1 2 --vAmp 500 -f 170"]))
            self.assertTrue(ok, output)
            self.assertEqual(payloads(emu, HTOL_SET_STATE), [bytes.fromhex(
                "000001f4" "00029810" "01f4" "00002710" "00000000" "00000000" "00000000" "0003" "010102")])
            self.assertIn("HTOL Set State Results", output)
            self.assertEqual(table_rows(output, 3), [
                ["IC #", "Desired State", "Set Status"],
                ["0", "IcState_Sense", "Success"],
                ["1", "IcState_Sense", "Failed"],
                ["2", "IcState_Play", "Success"],
            ])

    def test_every_option_and_json(self):
        with KitEmulator() as emu:
            emu.model.htol_failing_positions = [0]
            run = run_with_kit(emu, [
                "htol setState --ic-status 3 0 --vAmp -250 --frequency 0.25 --samples 65535 --sense-time 1"
                " --play-time 4294967295 --idle-time 3 --timeout 4 --json",
                # Both flags: indented. One state sends one state.
                "htol setState -i 2 --vAmp 0 -f 0 -s 0 --json --json-pretty",
            ])
            (compact, compact_ok), (pretty, pretty_ok) = results(run)
            self.assertTrue(compact_ok and pretty_ok, run.stdout)
            self.assertEqual(compact.strip(), '{"status_array":[false,true]}')
            self.assertGreater(len(pretty.strip().splitlines()), 1)
            self.assertEqual(json.loads(pretty), {"status_array": [False]})
            first, second = emu.model.htol_set_states
            self.assertEqual(first, {"v_amp": -250, "frequency": 250, "samples": 65535, "timeout": 4,
                                     "sense_time": 1, "play_time": 4294967295, "idle_time": 3, "states": [3, 0]})
            self.assertEqual(second, {"v_amp": 0, "frequency": 0, "samples": 0, "timeout": 4, "sense_time": 0,
                                      "play_time": 0, "idle_time": 0, "states": [2]})

    def test_the_timeout_keeps_its_last_value_and_nothing_else_does(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, [
                SET_STATE,
                SET_STATE + " -t 5000 --sense-time 20 --play-time 21 --idle-time 22 -s 7",
                SET_STATE,
                # Refused lines change nothing, the timeout included.
                "htol setState --vAmp 1 -f 1 -t 99",
                SET_STATE + " -t 98 extra",
                "htol setState -i 4 --vAmp 1 -f 1 -t 97",
                SET_STATE,
                SET_STATE + " -t 0",
                SET_STATE,
            ])
            self.assertEqual([ok for _, ok in results(run)], [True] * 3 + [False] * 3 + [True] * 3, run.stdout)
            sent = [parse_set_state(p) for p in payloads(emu, HTOL_SET_STATE)]
            self.assertEqual([s["timeout"] for s in sent], [10000, 5000, 5000, 5000, 0, 0])
            self.assertEqual([(s["sense_time"], s["play_time"], s["idle_time"], s["samples"]) for s in sent[:3]],
                             [(0, 0, 0, 500), (20, 21, 22, 7), (0, 0, 0, 500)])

    def test_frequency_in_millihertz_rounded_half_away_from_zero(self):
        cases = [("170", 170000), ("0.25", 250), ("0.0005", 1), ("0.0004", 0), ("0", 0), ("-0", 0),
                 ("4294967.295", 4294967295), ("4294967.2954", 4294967295), ("1e3", 1000000)]
        with KitEmulator() as emu:
            run = run_with_kit(emu, [f"htol setState -i 0 --vAmp 1 -f {hz}" for hz, _ in cases])
            self.assertEqual(run.errors, 0, run.stdout)
            self.assertEqual([parse_set_state(p)["frequency"] for p in payloads(emu, HTOL_SET_STATE)],
                             [milli for _, milli in cases])

    def test_a_frequency_the_kit_cannot_be_sent_is_refused_while_parsing(self):
        refused = ["-1", "-0.001", "4294967.2955", "4294967.296", "1e400", "-1e400", "nan", "inf", "-inf"]
        with KitEmulator() as emu:
            run = run_with_kit(emu, [f"htol setState -i 0 --vAmp 1 -f {hz}" for hz in refused]
                               + ["htol setState -i 0 --vAmp 1 -f 2x"])
            outputs = results(run)
            self.assertEqual([ok for _, ok in outputs], [False] * (len(refused) + 1), run.stdout)
            for hz, (output, _) in zip(refused, outputs):
                self.assertIn(f"--frequency: {hz} is not a frequency from 0 to 4294967.295 Hz", output)
            # Not a number at all: the parser's own conversion error.
            self.assertIn("2x", outputs[-1][0])
            self.assertNotIn("is not a frequency", outputs[-1][0])
            self.assertEqual(payloads(emu, HTOL_SET_STATE), [])

    def test_states_and_required_options(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, [
                "htol setState -i 4 --vAmp 1 -f 1",
                "htol setState -i x --vAmp 1 -f 1",
                "htol setState --vAmp 1 -f 1",
                "htol setState -i 0 -f 1",
                "htol setState -i 0 --vAmp 1",
                "htol setState -i 0 --vAmp 1 -f 1 -s 65536",
            ])
            outputs = results(run)
            self.assertEqual([ok for _, ok in outputs], [False] * 6, run.stdout)
            self.assertIn("--ic-status: 4 not in {0,1,2,3}", outputs[0][0])
            self.assertIn("--ic-status is required", outputs[2][0])
            self.assertIn("--vAmp is required", outputs[3][0])
            self.assertIn("--frequency is required", outputs[4][0])
            self.assertEqual(payloads(emu, HTOL_SET_STATE), [])

    def test_a_flag_count_that_differs_from_the_states_fails_the_command(self):
        with KitEmulator() as emu:
            emu.set_answer(HTOL_SET_STATE, bytes([0, 1, 1]))
            (output, ok), = results(run_with_kit(emu, ["htol setState -i 1 2 --vAmp 1 -f 1"]))
            self.assertFalse(ok)
            self.assertIn("Request error", output)
            self.assertNotIn("HTOL Set State Results", output)


class HtolIcResetTest(unittest.TestCase):
    def test_text_json_and_requests(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, ["htol icReset -i 0", "htol icReset --ic-number 2", "htol icReset -i 258 --json",
                                     "htol icReset -i 1 --json-pretty", "htol icReset", "htol icReset -i 65536"])
            outputs = results(run)
            self.assertEqual([ok for _, ok in outputs], [True] * 4 + [False] * 2, run.stdout)
            self.assertEqual(outputs[0][0], "Able to initialise IC after reset\n")
            self.assertEqual(outputs[1][0], "Unable to initialise IC after reset\n")
            self.assertEqual(outputs[2][0].strip(), '{"success":false}')
            self.assertEqual(json.loads(outputs[3][0]), {"success": True})
            self.assertEqual(payloads(emu, HTOL_IC_RESET), [bytes([0, 0]), bytes([0, 2]), bytes([1, 2]),
                                                             bytes([0, 1])])


class HtolGroupTest(unittest.TestCase):
    def test_without_a_kit(self):
        commands = ["htol", "htol init", "htol getResult -i 0", "htol get-temp", SET_STATE, "htol icReset -i 0"]
        run = run_kitsh("".join(line + "\n" for line in commands))
        outputs = results(run)
        self.assertEqual([ok for _, ok in outputs], [False] * len(commands), run.stdout)
        for line, (output, _) in zip(commands, outputs):
            name = " ".join(word for word in line.split() if not word.startswith("-") and not word.isdigit())
            self.assertIn(f"ERROR: The command [{name}] requires a connected DevKit", output)

    def test_group_help_lists_its_commands_in_order(self):
        with KitEmulator() as emu:
            (output, ok), = results(run_with_kit(emu, ["HTOL"]))
            self.assertTrue(ok, output)
            positions = [output.index(word) for word in
                         ("init", "getResult", "get-temp", "setState", "icReset")]
            self.assertEqual(positions, sorted(positions), output)
            self.assertIn("HTOL Instructions", output)

    def test_a_kit_failure_fails_the_command_and_prints_no_result(self):
        with KitEmulator() as emu:
            emu.set_answer(HTOL_TEMPERATURE, status=3)
            emu.set_answer(HTOL_DRIVER_INIT, status=3)
            run = run_with_kit(emu, ["htol get-temp", "htol init --json"])
            outputs = results(run)
            self.assertEqual([ok for _, ok in outputs], [False, False], run.stdout)
            self.assertNotIn("Temperature", outputs[0][0])
            self.assertNotIn("{", outputs[1][0])


if __name__ == "__main__":
    unittest.main()
