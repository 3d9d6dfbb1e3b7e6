"""The button command group against the emulated kit, and the button events
the kit pushes."""

import json
import unicodedata
import unittest
from typing import List

from kitsh_e2e import KitshSession, command_results as results, kit_args, run_kitsh, run_with_kit
from kit_emulator import KitEmulator
from kit_features.buttons import (BUTTON_DISABLE, BUTTON_ENABLE, BUTTON_EVENT, BUTTON_LIST, RELEASED,
                                  button_event)

STARS = "*****************************\n"


def requests_of(emu: KitEmulator, cmd_id: int) -> List[bytes]:
    return [r.payload for r in emu.requests(cmd_id)]


def table_rows(output: str) -> List[List[str]]:
    """The cells of the table's button rows (lines of five cells below the headers)."""
    rows = []
    for line in output.splitlines():
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        if line.startswith("|") and len(cells) == 5 and cells[0] != "ID" and not set(line) <= set("|="):
            rows.append(cells)
    return rows


class ButtonCommandsTest(unittest.TestCase):
    def test_enable_and_disable(self):
        with KitEmulator() as emu:
            emu.model.configure({"buttons": [[3, "B3", False, 1, 0x01]]})
            run = run_with_kit(emu, ["button e 3", "button list --json", "button disable 3", "button l --json",
                                     "button enable 3", "button d 3"])
            outputs = results(run)
            self.assertEqual([ok for _, ok in outputs], [True] * 6, run.stdout)
            # Enable and disable print only the framework's line end.
            self.assertEqual([outputs[i][0] for i in (0, 2, 4, 5)], ["\n"] * 4)
            self.assertEqual(requests_of(emu, BUTTON_ENABLE), [bytes([3, 1])] * 2)
            self.assertEqual(requests_of(emu, BUTTON_DISABLE), [bytes([3])] * 2)
            enabled = [json.loads(outputs[i][0])["buttons_array"][0]["is_enable"] for i in (1, 3)]
            self.assertEqual(enabled, [True, False])

    def test_ids_the_parser_refuses_send_nothing(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, ["button enable", "button enable 256", "button e x", "button disable -1",
                                     "button d 1 2"])
            self.assertEqual([ok for _, ok in results(run)], [False] * 5, run.stdout)
            self.assertEqual(requests_of(emu, BUTTON_ENABLE) + requests_of(emu, BUTTON_DISABLE), [])

    def test_a_button_the_kit_does_not_know_fails_the_command(self):
        with KitEmulator() as emu:
            (output, ok), = results(run_with_kit(emu, ["button enable 9"]))
            self.assertFalse(ok)
            self.assertIn("Request error", output)

    def test_list_as_a_table(self):
        with KitEmulator() as emu:
            emu.model.configure({"buttons": [[0, "Power", True, 0, 0x05], [200, "Volume up", False, 3, 0xFF],
                                             [7, "Mute", True, 1, 0x00]]})
            (output, ok), = results(run_with_kit(emu, ["button list"]))
            self.assertTrue(ok, output)
            self.assertEqual(table_rows(output), [["0", "Power", "Enable", "0", "0x05"],
                                                  ["200", "Volume up", "Disable", "3", "0xFF"],
                                                  ["7", "Mute", "Enable", "1", "0x00"]])
            lines = output.splitlines()
            width = 1 + 15 + 1 + 30 + 1 + 15 + 1 + 15 + 1 + 15 + 1
            self.assertEqual(lines[0], "|" + "=" * (width - 2) + "|")
            self.assertEqual(lines[1].strip("| "), "Buttons")
            headers = [cell.strip() for cell in lines[3].strip("|").split("|")]
            self.assertEqual(headers, ["ID", "Name", "Is Enable", "Slot ID", "Channel Mask"])
            self.assertTrue(all(len(line) == width for line in lines if line), output)
            self.assertEqual(requests_of(emu, BUTTON_LIST), [b""])

    def test_control_characters_of_a_name_are_shown_escaped(self):
        # A name that would clear the screen and set the window title.
        with KitEmulator() as emu:
            emu.set_answer(BUTTON_LIST, bytes.fromhex("000100000e1b5b324a1b5d303b70776e656407010001"))
            run = run_with_kit(emu, ["button list", "button list --json"])
            (table, table_ok), (text, json_ok) = results(run)
            self.assertTrue(table_ok and json_ok, run.stdout)
            self.assertEqual(table_rows(table), [["0", "\\x1b[2J\\x1b]0;pwned\\x07", "Enable", "0", "0x01"]])
            width = 1 + 15 + 1 + 30 + 1 + 15 + 1 + 15 + 1 + 15 + 1
            self.assertTrue(all(len(line) == width for line in table.splitlines() if line), table)
            self.assertEqual(json.loads(text)["buttons_array"][0]["name"], "\x1b[2J\x1b]0;pwned\x07")
            # JSON writes them as \u001b and \u0007: no raw ESC or BEL anywhere.
            self.assertFalse({"\x1b", "\x07"} & set(run.stdout), run.stdout)

    def test_wide_names_stay_aligned_on_a_terminal(self):
        # CJK and emoji take two terminal columns each; the third name is too
        # wide for its 30 columns and wraps where the next character no
        # longer fits.
        names = ["日本", "\U0001f600 Play", "a" + "音" * 16]
        with KitEmulator() as emu:
            emu.model.configure({"buttons": [[i, name, True, 0, 0x01] for i, name in enumerate(names)]})
            (output, ok), = results(run_with_kit(emu, ["button list"]))
        self.assertTrue(ok, output)

        def columns(text):
            return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)

        def bars(line):
            return [columns(line[:i]) for i, c in enumerate(line) if c == "|"]

        framed = [line for line in output.splitlines() if line.startswith("|")]
        self.assertEqual({columns(line) for line in framed}, {1 + 15 + 1 + 30 + 1 + 15 + 1 + 15 + 1 + 15 + 1}, output)
        row_bars = [bars(line) for line in framed if len(bars(line)) == 6]
        self.assertEqual({tuple(b) for b in row_bars}, {(0, 16, 47, 63, 79, 95)}, output)
        rows = table_rows(output)
        self.assertEqual([row[1] for row in rows], ["日本", "\U0001f600 Play", "a" + "音" * 14, "音" * 2], output)

    def test_list_as_json(self):
        names = ['say "hi"', "back\\slash", "tab\there", "caf\u00e9 \u2192", "line\nbreak"]
        with KitEmulator() as emu:
            emu.model.configure({"buttons": [[i, name, i % 2 == 0, i, 16 * i] for i, name in enumerate(names)]})
            run = run_with_kit(emu, ["button list --json", "button list --json-pretty",
                                     "button list --json --json-pretty"])
            outputs = results(run)
            self.assertTrue(all(ok for _, ok in outputs), run.stdout)
            compact, pretty, both = (json.loads(out) for out, _ in outputs)
            self.assertEqual(compact, pretty)
            self.assertEqual(outputs[2][0], outputs[1][0])
            self.assertEqual(len(outputs[0][0].strip().splitlines()), 1)
            self.assertIn('\n  "buttons_array" : [', outputs[1][0])

            buttons = compact["buttons_array"]
            self.assertEqual([list(b) for b in buttons], [["id", "name", "is_enable", "slot_Id", "channel_mask"]] * 5)
            self.assertEqual([b["name"] for b in buttons], names)
            self.assertEqual([(b["id"], b["is_enable"], b["slot_Id"], b["channel_mask"]) for b in buttons],
                             [(0, True, 0, 0), (1, False, 1, 16), (2, True, 2, 32), (3, False, 3, 48),
                              (4, True, 4, 64)])
            self.assertIn(r'"say \"hi\""', outputs[0][0])
            self.assertIn(r'"back\\slash"', outputs[0][0])

    def test_empty_list(self):
        with KitEmulator() as emu:
            emu.model.configure({"buttons": []})
            run = run_with_kit(emu, ["button list", "button list --json"])
            (table, table_ok), (text, json_ok) = results(run)
            self.assertTrue(table_ok and json_ok, run.stdout)
            self.assertIn("Buttons", table)
            self.assertIn("Channel Mask", table)
            self.assertEqual(table_rows(table), [])
            self.assertEqual(text, '{"buttons_array":[]}\n')

    def test_a_rejected_list_prints_nothing(self):
        with KitEmulator() as emu:
            emu.set_answer(BUTTON_LIST, status=3)
            run = run_with_kit(emu, ["button list", "button list --json"])
            for output, ok in results(run):
                self.assertFalse(ok)
                self.assertNotIn("Buttons", output)
                self.assertNotIn("buttons_array", output)
                self.assertIn("Request error", output)

    def test_group_alone(self):
        with KitEmulator() as emu:
            (output, ok), = results(run_with_kit(emu, ["button"]))
            self.assertTrue(ok, output)
            self.assertIn("Show and change button(s) configuration", output)
            positions = [output.index(f"\n  {name}") for name in
                         ("enable, e   ", "disable, d   ", "list, l   ")]
            self.assertEqual(positions, sorted(positions), output)
            self.assertIn("Enable haptic button\n", output)
            self.assertIn("Disable haptic button\n", output)
            self.assertIn("List haptic button(s)", output)

    def test_without_a_kit(self):
        outputs = results(run_kitsh("button list\nbutton e 1\nbutton\n"))
        self.assertEqual([ok for _, ok in outputs], [False] * 3)
        for (output, _), name in zip(outputs, ("button list", "button enable", "button")):
            self.assertIn(f"ERROR: The command [{name}] requires a connected DevKit", output)

    def test_help_lists_the_group_after_fw_and_before_register(self):
        (output, ok), = results(run_kitsh("help\n"))
        self.assertTrue(ok, output)
        self.assertIn("Show and change button(s) configuration", output)
        positions = [output.index(f"\n  {word} ") for word in ("fw", "button", "register")]
        self.assertEqual(positions, sorted(positions), output)


class ButtonEventTest(unittest.TestCase):
    def test_events_are_decoded_once_a_button_command_ran(self):
        with KitEmulator() as emu, KitshSession(kit_args(emu)) as session:
            self.assertTrue(session.wait_for("connected @"), session.output)
            self.assertTrue(emu.notify(BUTTON_EVENT, button_event(3, RELEASED, 0)))
            self.assertTrue(session.wait_for(STARS), session.output)
            self.assertIn("*** Notification received ***\n"
                          "Notification ID: EventId_ButtonStateChanged\n" + STARS, session.output)

            ok, _ = session.run("button list")
            self.assertTrue(ok, session.output)
            for payload in (button_event(3, RELEASED, 0), bytes([7, 9, 1]), bytes([7, 1])):
                self.assertTrue(emu.notify(BUTTON_EVENT, payload))
            self.assertTrue(session.wait_for(STARS, count=4), session.output)
            output = session.output
        self.assertIn("Notification ID: EventId_ButtonStateChanged\n"
                      "Notification payload: ButtonEventNotification: button id: 3 state: RELEASED stage: 0"
                      + STARS, output)
        # A state without a name, and a payload of the wrong size (by id only).
        self.assertIn("Notification payload: ButtonEventNotification: button id: 7 state:  stage: 1" + STARS, output)
        self.assertEqual(output.count("Notification ID: EventId_ButtonStateChanged\n" + STARS), 2, output)


if __name__ == "__main__":
    unittest.main()
