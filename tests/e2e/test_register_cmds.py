"""The register command group against the emulated kit."""

import datetime
import json
import os
import re
import tempfile
import unittest
from typing import List, Tuple

from kitsh_e2e import (ERROR_LINE, SUCCESS_LINE, KitshSession, command_results as results, kit_args,
                       run_kitsh, run_with_kit)
from kit_emulator import KitEmulator
from kit_model import (FAMILY_KYR0482, FAMILY_KYR3160, FAMILY_KYR7350, FAMILY_UNKNOWN, GET_DEVKIT_INFO,
                       GET_REGISTER_DEFAULT, READ_REGISTER, SET_REGISTER, SET_REGISTER_DEFAULT, SET_REGISTER_POLLING)

# Product ids of a kit of each family, and a few register names of the family.
FAMILIES = {
    FAMILY_KYR3160: (24, {0x00: "REFERENCE", 0x05: "CONFIG", 0x0F: "CHIP_ID"}),
    FAMILY_KYR0482: (6, {0x01: "IC_STATUS", 0x26: "CHIPID", 0x2C: "SENSE_OFFSET"}),
    FAMILY_KYR7350: (32, {0x08: "INT_ENABLE", 0x0C: "THRESH", 0x1E: "CHIP_ID"}),
}

CSV_LINE = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}),0x([0-9a-f]{2}),0x([0-9a-f]{4})$")


def table_rows(output: str) -> List[List[str]]:
    """The register rows of the table: cells of the line that holds the
    address, the details cell replaced by all the row's detail lines."""
    rows = []
    block: List[List[str]] = []

    def close_block():
        if block:
            main = next(cells for cells in block if cells[0])
            rows.append(main[:3] + [[cells[3] for cells in block if cells[3]]])
            block.clear()

    for line in output.splitlines():
        if not line.startswith("|"):
            continue
        if set(line) <= set("|=-"):
            close_block()
            continue
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        if len(cells) == 4 and cells[0] != "Address":
            block.append(cells)
    close_block()
    return rows


def requests_of(emu: KitEmulator, cmd_id: int) -> List[bytes]:
    return [r.payload for r in emu.requests(cmd_id)]


class RegisterReadTest(unittest.TestCase):
    def test_table_for_each_family(self):
        for family, (product, names) in FAMILIES.items():
            with self.subTest(family=family), KitEmulator() as emu:
                emu.model.configure({"product_id": product})
                asked = sorted(names)
                run = run_with_kit(emu, [
                    "register read 0",
                    "register r 0 -r " + " ".join(str(a) for a in reversed(asked)),
                ])
                (all_out, all_ok), (some_out, some_ok) = results(run)
                self.assertTrue(all_ok and some_ok, run.stdout)

                # Every register of the slot, in address order, with its value.
                values = emu.model.registers[0]
                rows = table_rows(all_out)
                self.assertEqual([r[0] for r in rows], [f"0x{a:02X}" for a in sorted(values)])
                for address, value in values.items():
                    self.assertIn(["0x%02X" % address, "0x%04X" % value], [r[:1] + r[2:3] for r in rows])
                self.assertEqual(requests_of(emu, READ_REGISTER)[0], bytes([1, 0, 0, 0]))

                # The list: the names and the fields decoded by the family.
                rows = table_rows(some_out)
                self.assertEqual([(r[0], r[1]) for r in rows], [(f"0x{a:02X}", names[a]) for a in asked])
                self.assertIn("Registers", some_out)
                self.assertIn("| Address  |             Name             |  Value   |", some_out)
                for row in rows:
                    for detail in row[3]:
                        self.assertRegex(detail, r"^\S[^\[]* \[\d+(:\d+)?\] : 0x[0-9A-F]+$")

    def test_field_lines_show_the_field_values(self):
        with KitEmulator() as emu:
            emu.model.configure({"product_id": 24})  # KYR3160: CONFIG PLAY is bits 2..0, DS bit 3
            emu.model.registers[0][5] = 0x000D
            (output, ok), = results(run_with_kit(emu, ["register read 0 -r 5"]))
            self.assertTrue(ok, output)
            (row,) = table_rows(output)
            self.assertEqual(row[:3], ["0x05", "CONFIG", "0x000D"])
            self.assertIn("DS [3] : 0x1", row[3])
            self.assertIn("PLAY [2:0] : 0x5", row[3])
            self.assertIn("ONCOMP [11] : 0x0", row[3])

    def test_list_with_duplicates_is_sent_as_given(self):
        with KitEmulator() as emu:
            (output, ok), = results(run_with_kit(emu, ["register read 0 -r 5 3 5"]))
            self.assertTrue(ok, output)
            self.assertEqual(requests_of(emu, READ_REGISTER), [bytes([1, 0, 0, 3, 5, 3, 5])])
            self.assertEqual([r[0] for r in table_rows(output)], ["0x03", "0x05"])

    def test_json_for_each_family(self):
        for family, (product, names) in FAMILIES.items():
            with self.subTest(family=family), KitEmulator() as emu:
                emu.model.configure({"product_id": product})
                asked = sorted(names)
                listed = " ".join(str(a) for a in asked)
                run = run_with_kit(emu, [
                    f"register read 0 --json -r {listed}",
                    f"register read 0 --json-pretty -r {listed}",
                    f"register read 0 --json --json-pretty -r {listed}",
                ])
                outputs = results(run)
                self.assertTrue(all(ok for _, ok in outputs), run.stdout)
                compact, pretty, both = (json.loads(out) for out, _ in outputs)
                self.assertEqual(len(outputs[0][0].strip().splitlines()), 1)
                self.assertGreater(len(outputs[1][0].strip().splitlines()), 1)
                self.assertEqual(outputs[2][0], outputs[1][0])
                self.assertEqual(compact, pretty)

                registers = compact["registers"]
                self.assertEqual(list(registers), [str(a) for a in asked])
                for address in asked:
                    entry = registers[str(address)]
                    self.assertEqual(list(entry), ["value", "name", "fields"])
                    self.assertEqual(entry["value"], emu.model.registers[0][address])
                    self.assertEqual(entry["name"], names[address])
                    for field in entry["fields"].values():
                        self.assertEqual(list(field), ["value"])
                # A register whose definition has no fields.
                if family == FAMILY_KYR7350:
                    self.assertEqual(registers[str(0x0C)]["fields"], {})

    def test_registers_of_a_family_the_program_does_not_know(self):
        with KitEmulator() as emu:
            emu.model.configure({"register_family": FAMILY_UNKNOWN})
            emu.model.registers[0] = {0x05: 0xBEEF, 0x42: 0x0001}
            run = run_with_kit(emu, ["register read 0", "register read 0 --json"])
            (table, table_ok), (text, json_ok) = results(run)
            self.assertTrue(table_ok and json_ok, run.stdout)
            self.assertEqual(table_rows(table), [["0x05", "", "0xBEEF", []], ["0x42", "", "0x0001", []]])
            self.assertEqual(json.loads(text), {"registers": {"5": {"value": 0xBEEF}, "66": {"value": 1}}})

    def test_persisted_values(self):
        with KitEmulator() as emu:
            emu.model.persisted_registers = {0: {5: (0x1234, 0xFF00)}}
            run = run_with_kit(emu, [
                "register read 0 --persistent --json -r 5 6",
                "register read 0 --persistent -r 5 6",
            ])
            (text, json_ok), (table, table_ok) = results(run)
            self.assertTrue(json_ok and table_ok, run.stdout)
            registers = json.loads(text)["registers"]
            self.assertEqual(list(registers["5"]),
                             ["value", "persisted-value", "persisted-value-mask", "name", "fields"])
            self.assertEqual((registers["5"]["persisted-value"], registers["5"]["persisted-value-mask"]),
                             (0x1234, 0xFF00))
            self.assertNotIn("persisted-value", registers["6"])

            # The value cell wraps: "(persisted: 0x1234, mask: 0xFF00)" over
            # several lines of row 0x05 only.
            rows = {row[0]: row for row in table_rows(table)}
            self.assertEqual(rows["0x06"][2], "0x%04X" % emu.model.registers[0][6])
            self.assertEqual(table.count("(persisted"), 1)
            self.assertIn("0xFF00)", table)

            # The persisted values are read first, in each run.
            self.assertEqual([r.cmd_id for r in emu.requests() if r.cmd_id != GET_DEVKIT_INFO],
                             [GET_REGISTER_DEFAULT, READ_REGISTER, GET_REGISTER_DEFAULT, READ_REGISTER])
            self.assertEqual(requests_of(emu, GET_REGISTER_DEFAULT)[0], bytes([0]))

    def test_without_a_kit(self):
        run = run_kitsh("register read 0\nregister\n")
        outputs = results(run)
        self.assertEqual([ok for _, ok in outputs], [False, False], run.stdout)
        self.assertIn("ERROR: The command [register read] requires a connected DevKit", outputs[0][0])
        self.assertIn("ERROR: The command [register] requires a connected DevKit", outputs[1][0])

    def test_values_out_of_range_are_refused_before_sending(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, ["register read 256", "register read 0 -r 300", "register read"])
            self.assertEqual([ok for _, ok in results(run)], [False, False, False], run.stdout)
            self.assertEqual(requests_of(emu, READ_REGISTER), [])

    def test_a_rejected_read_fails_the_command_and_prints_nothing(self):
        with KitEmulator() as emu:
            emu.set_answer(READ_REGISTER, status=3)
            (output, ok), = results(run_with_kit(emu, ["register read 0"]))
            self.assertFalse(ok)
            self.assertNotIn("Registers", output)
            self.assertIn("Request error", output)


class RegisterCsvTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.path = os.path.join(self.dir.name, "registers.csv")

    def csv_lines(self) -> List[Tuple[str, int, int]]:
        with open(self.path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        parsed = [CSV_LINE.match(line) for line in lines]
        self.assertTrue(all(parsed), lines)
        return [(m.group(1), int(m.group(2), 16), int(m.group(3), 16)) for m in parsed]

    def test_lines_are_appended_with_one_time_stamp_per_read(self):
        with KitEmulator() as emu:
            emu.model.registers[0][0x1A] = 0xABCD
            emu.model.persisted_registers = {0: {0x03: (0x0F0F, 0xFFFF)}}
            before = datetime.datetime.now().replace(microsecond=0)
            run = run_with_kit(emu, [
                f"register read 0 -r 5 26 -f {self.path}",
                f"register read 0 -r 3 --file {self.path}",
                f"register read 0 -r 5 --persistent -f {self.path} --json",
            ])
            after = datetime.datetime.now()
            self.assertEqual([ok for _, ok in results(run)], [True] * 3, run.stdout)

        lines = self.csv_lines()
        values = emu.model.registers[0]
        # With --persistent the persisted entries are written, not the values read.
        self.assertEqual([(a, v) for _, a, v in lines],
                         [(5, values[5]), (0x1A, 0xABCD), (3, values[3]), (3, 0x0F0F)])
        self.assertEqual(lines[0][0], lines[1][0])
        for stamp, _, _ in lines:
            when = datetime.datetime.strptime(stamp, "%Y-%m-%d %H:%M:%S.%f")
            self.assertTrue(before <= when <= after, (before, stamp, after))
        # The hexadecimal forms: lower case, zero-filled.
        with open(self.path, encoding="utf-8") as f:
            self.assertIn(",0x1a,0xabcd\n", f.read())

    def test_a_file_that_cannot_be_opened_fails_before_sending(self):
        missing = os.path.join(self.dir.name, "no-such-dir", "registers.csv")
        with KitEmulator() as emu:
            run = run_with_kit(emu, [f"register read 0 -f {missing}", "register read 0 -r 5"])
            (failed, failed_ok), (_, ok) = results(run)
            self.assertFalse(failed_ok)
            self.assertTrue(ok, run.stdout)
            self.assertIn(missing, failed)
            self.assertNotIn("Registers", failed)
            # Only the read of the second line was sent.
            self.assertEqual(requests_of(emu, READ_REGISTER), [bytes([1, 0, 0, 1, 5])])


class RegisterWriteAndPollTest(unittest.TestCase):
    def test_write(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, [
                "register write 0",
                "register write 0 --reg 5 -v 4660",
                "register w 1 --reg 0x05 -v 0x1234 --persistent-mask 65535",
            ])
            outputs = results(run)
            self.assertEqual(outputs, [("\n", True)] * 3, run.stdout)
            self.assertEqual(requests_of(emu, SET_REGISTER), [
                bytes([0, 0, 0, 0]), bytes([0, 5, 0x12, 0x34]), bytes([1, 5, 0x12, 0x34])])
            self.assertEqual(requests_of(emu, SET_REGISTER_DEFAULT), [bytes([1, 5, 0x12, 0x34, 0xFF, 0xFF])])
            # The persistence request follows its register write.
            ids = [r.cmd_id for r in emu.requests() if r.cmd_id in (SET_REGISTER, SET_REGISTER_DEFAULT)]
            self.assertEqual(ids, [SET_REGISTER, SET_REGISTER, SET_REGISTER, SET_REGISTER_DEFAULT])
            self.assertEqual(emu.model.registers[0][5], 0x1234)
            self.assertEqual(emu.model.persisted_registers, {1: {5: (0x1234, 0xFFFF)}})

    def test_a_given_mask_of_0_clears_the_persisted_value(self):
        with KitEmulator() as emu:
            emu.model.configure({"slots": [["A", 1, 0x7350, 2], ["B", 1, 0x7350, 2], ["C", 1, 0x7350, 2]]})
            run = run_with_kit(emu, [
                "register write 2 --reg 7 -v 1 --persistent-mask 0xFFFF",
                "register write 2 --reg 7 -v 1 --persistent-mask 0",
                "register write 2 --reg 7 -v 1",
                "register read 2 -r 7 --persistent --json",
            ])
            outputs = results(run)
            self.assertEqual([ok for _, ok in outputs], [True] * 4, run.stdout)
            # Every write first, each given mask then persisted as it is, 0 included.
            self.assertEqual([(r.cmd_id, r.payload) for r in emu.requests()
                              if r.cmd_id in (SET_REGISTER, SET_REGISTER_DEFAULT)], [
                (SET_REGISTER, bytes([2, 7, 0, 1])),
                (SET_REGISTER_DEFAULT, bytes([2, 7, 0, 1, 0xFF, 0xFF])),
                (SET_REGISTER, bytes([2, 7, 0, 1])),
                (SET_REGISTER_DEFAULT, bytes([2, 7, 0, 1, 0, 0])),
                (SET_REGISTER, bytes([2, 7, 0, 1])),
            ])
            self.assertEqual(emu.model.persisted_registers, {2: {}})
            register = json.loads(outputs[3][0])["registers"]["7"]
            self.assertEqual(register["value"], 1)
            self.assertNotIn("persisted-value", register)
            self.assertNotIn("persisted-value-mask", register)

    def test_write_refused_by_the_parser_or_the_kit(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, [
                "register write 0 --reg 5 -v 65536",
                "register write 0 --reg 256",
                "register write 0 --reg 0x7F -v 1 --persistent-mask 1",  # no such register: rejected
            ])
            self.assertEqual([ok for _, ok in results(run)], [False, False, False], run.stdout)
            self.assertEqual(requests_of(emu, SET_REGISTER), [bytes([0, 0x7F, 0, 1])])
            self.assertEqual(requests_of(emu, SET_REGISTER_DEFAULT), [])

    def test_poll(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, ["register poll 0 -r 7 7", "register poll 1", "register POLL 0 -r 3"])
            self.assertEqual(results(run), [("\n", True)] * 3, run.stdout)
            self.assertEqual(requests_of(emu, SET_REGISTER_POLLING),
                             [bytes([0, 0, 2, 7, 7]), bytes([1, 0, 0]), bytes([0, 0, 1, 3])])
            self.assertEqual(emu.model.polled_registers, {0: [3], 1: []})


class ContinuousReadTest(unittest.TestCase):
    def test_reads_until_enter(self):
        with tempfile.TemporaryDirectory() as folder, KitEmulator() as emu:
            path = os.path.join(folder, "registers.csv")
            with KitshSession(kit_args(emu)) as session:
                session.send(f"register read 0 -c -r 5 -f {path}")
                self.assertIsNotNone(emu.wait_for_request(READ_REGISTER, count=3))
                session.send("")  # Enter
                self.assertTrue(session.wait_for(SUCCESS_LINE), session.output)
                reads = len(emu.requests(READ_REGISTER))
                session.send("register read 0 -r 3")
            run = session.result

            self.assertEqual(run.status, 0)
            self.assertEqual((run.successes, run.errors), (2, 0), run.stdout)
            # Stopped once Enter came: the next command made the only read after it.
            self.assertEqual(len(emu.requests(READ_REGISTER)), reads + 1)
            cycles = run.stdout.count("\nPress enter to stop reading...")
            self.assertGreaterEqual(cycles, 2)
            self.assertEqual(run.stdout.count("|   0x05   |"), cycles)
            # Not a terminal: no clearing sequence in the output.
            self.assertNotIn("\x1b[", run.stdout)
            with open(path, encoding="utf-8") as f:
                lines = f.read().splitlines()
            self.assertEqual(len(lines), cycles)
            value = emu.model.registers[0][5]
            self.assertTrue(all(CSV_LINE.match(line) and line.endswith(f",0x05,0x{value:04x}") for line in lines),
                            lines)

    def test_end_of_input_stops_it(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, ["register read 0 -c -r 5"])
            self.assertEqual((run.successes, run.errors), (1, 0), run.stdout)

    def test_in_a_script_enter_comes_from_standard_input(self):
        with tempfile.TemporaryDirectory() as folder, KitEmulator() as emu:
            script = os.path.join(folder, "script.txt")
            with open(script, "w", encoding="utf-8") as f:
                f.write("register read 0 -c -r 5 --json\nregister read 0 -r 3 --json\n")
            run = run_kitsh("\n", (*kit_args(emu), "-f", script))
            self.assertEqual(run.status, 0, run.stdout)
            self.assertEqual((run.successes, run.errors), (2, 0), run.stdout)
            self.assertEqual(requests_of(emu, READ_REGISTER)[-1], bytes([1, 0, 0, 1, 3]))

    def test_a_lost_link_ends_the_reading_and_fails_the_command(self):
        with KitEmulator() as emu:
            with KitshSession(kit_args(emu)) as session:
                session.send("register read 0 -c -r 5")
                self.assertIsNotNone(emu.wait_for_request(READ_REGISTER, count=3))
                emu.drop_after_request(READ_REGISTER)
                self.assertTrue(session.wait_for("Reading stopped after an error."), session.output)
                session.send("")  # Enter
                self.assertTrue(session.wait_for(ERROR_LINE), session.output)
                session.send("register read 0")
                session.send("help")
            run = session.result

            self.assertEqual(run.status, 0)
            self.assertIn("Request error", run.stdout)
            outputs = results(run)
            self.assertEqual([ok for _, ok in outputs], [False, False, True], run.stdout)
            self.assertIn("requires a connected DevKit", outputs[1][0])


if __name__ == "__main__":
    unittest.main()
