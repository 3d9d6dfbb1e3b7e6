"""The wfs0482 and wfs7350 command groups against the emulated kit."""

import unittest
from typing import List, Tuple

from kitsh_e2e import command_results as results, run_kitsh, run_with_kit
from kit_emulator import KitEmulator
from kit_features.output import OUTPUT_PLAY, OUTPUT_STOP
from kit_model import Slot

PLAY, STOP = OUTPUT_PLAY, OUTPUT_STOP

ZERO_BLOCK = "00" * 32


def block(words: dict, range_byte: int) -> str:
    """A KYR0482 synthesis block in hex: table words by id, then the range word."""
    return "".join(f"{words.get(i, 0):04X}" for i in range(15)) + f"{range_byte:02X}00"


# Lines that are sent, and the one request each sends: (command id, payload in hex).
SENT: List[Tuple[str, int, str]] = [
    # wfs0482 synth: slot entries with their masks, type 1, the 32-byte block.
    ("wfs0482 synth 0", PLAY, "0001 000F 01 0020" + ZERO_BLOCK),
    ("wfs0482 synth 0 1 --channel-mask 3 12", PLAY, "0002 0003 010C 01 0020" + ZERO_BLOCK),
    ("wfs0482 synth 0 --channel-mask 15 --start-wave 4 --end-wave 4", PLAY, "0001 000F 01 0020" + block({4: 12}, 0x44)),
    ("wfs0482 synth 1 --channel-mask 0x3 --start-wave 2 --end-wave 5", PLAY,
     "0001 0103 01 0020" + block({2: 6, 3: 9, 4: 12, 5: 15}, 0x52)),
    ("WFS0482 Synth 0 --end-wave 14", PLAY, "0001 000F 01 0020" + block({i: 3 * i for i in range(15)}, 0xE0)),
    # wfs0482 play: type 0, the rate, the two addresses in any order.
    ("wfs0482 play 0", PLAY, "0001 000F 00 00000008 0004 0000 0000"),
    ("wfs0482 play 1 --start-addr 1000 --end-addr 10 --sampling-rate 3", PLAY, "0001 010F 00 00000003 0004 03E8 000A"),
    # wfs7350: each slot with the byte 1 in start requests, the slot alone in stop requests.
    ("wfs7350 synth-play 0 --start-wave 1 --end-wave 3 --continuous true", PLAY, "0001 0001 01 0002 3101"),
    ("wfs7350 synth-play 0 1 --relative-offset 1 --continuous false --start-wave 7 --end-wave 7", PLAY,
     "0002 0001 0101 01 0002 7710"),
    ("wfs7350 synth-stop 0 --start-wave 3 --end-wave 1", STOP, "0001 00 01 0002 1308"),
    ("wfs7350 synth-stop 0 1 --relative-offset true", STOP, "0002 0001 01 0002 0018"),
    ("wfs7350 synth-stop 0 --end-wave 7 --next-wave true --next-slice true", STOP, "0001 00 01 0002 7006"),
    ("wfs7350 synth-stop 0 --next-slice true", STOP, "0001 00 01 0002 0002"),
    ("wfs7350 playback-play 2 --start-addr 5 --end-addr 100 --sampling-rate 16 --repeat-start-addr 7 --continuous true",
     PLAY, "0001 0201 00 00000010 0004 9464 0007"),
    # Only the low five bits of the start address fit the word; no repeat address unless continuous.
    ("wfs7350 playback-play 0 --start-addr 40 --repeat-start-addr 9", PLAY, "0001 0001 00 00000008 0004 2000 0000"),
    ("wfs7350 playback-play 0 --sampling-rate 20", PLAY, "0001 0001 00 00000014 0004 0000 0000"),
    ("wfs7350 playback-stop 0 --end-addr 1023", STOP, "0001 00 00 0004 03FF 0000"),
    ("wfs7350 playback-stop 1 2", STOP, "0002 0102 00 0004 0000 0000"),
]

# Lines refused before anything is sent, and a text of the refusal.
REFUSED: List[Tuple[str, str]] = [
    ("wfs0482 synth", "slotIDs is required"),
    ("wfs0482 synth 0 1", "SlotId and ChannelMask must have the same size"),
    ("wfs0482 synth 0 --channel-mask 16", "--channel-mask: Value 16 not in range 0 to 15"),
    ("wfs0482 synth 0 --start-wave 5 --end-wave 2", "End wave must be greater than or equal to start wave"),
    ("wfs0482 synth 0 --end-wave 15", "--end-wave: Value 15 not in range 0 to 14"),
    ("wfs0482 synth 256", "Could not convert"),
    ("wfs0482 play 0 1", "SlotId and ChannelMask must have the same size"),
    ("wfs0482 play 0 --start-addr 1024", "--start-addr: Value 1024 not in range 0 to 1023"),
    ("wfs0482 play 0 --sampling-rate 300", "Could not convert: --sampling-rate = 300"),
    ("wfs7350 synth-play 0 --continuous", "--continuous: 1 required BOOLEAN:BOOLEAN missing"),
    ("wfs7350 synth-play 0 --continuous maybe", "Failed parsing maybe as a BOOLEAN"),
    ("wfs7350 synth-play 0 --start-wave 3 --end-wave 1", "Waveforms are not contiguous"),
    ("wfs7350 synth-play 0 --end-wave 8", "--end-wave: Value 8 not in range 0 to 7"),
    ("wfs7350 synth-stop", "slotIDs is required"),
    ("wfs7350 synth-stop 0 --next-wave", "--next-wave: 1 required BOOLEAN:BOOLEAN missing"),
    ("wfs7350 playback-play 0 --repeat-start-addr 1024", "--repeat-start-addr: Value 1024 not in range 0 to 1023"),
    ("wfs7350 playback-play 0 --sampling-rate fast", "Could not convert"),
    ("wfs7350 playback-stop 0 --end-addr 1024", "--end-addr: Value 1024 not in range 0 to 1023"),
]


def three_slot_kit(emu: KitEmulator) -> None:
    emu.model.slots.append(Slot("KYR7350 C", True, 0x7350, 2))


def sent(emu: KitEmulator) -> List[Tuple[int, bytes]]:
    return [(r.cmd_id, r.payload) for r in emu.requests() if r.cmd_id in (PLAY, STOP)]


class WfsCommandsTest(unittest.TestCase):
    def test_each_form_sends_its_exact_request_and_prints_nothing(self):
        with KitEmulator() as emu:
            three_slot_kit(emu)
            run = run_with_kit(emu, [line for line, _, _ in SENT])
            self.assertEqual(results(run), [("\n", True)] * len(SENT), run.stdout)
            self.assertEqual(sent(emu), [(cmd, bytes.fromhex(payload)) for _, cmd, payload in SENT])
            self.assertEqual(len(emu.model.output_requests), len(SENT))

    def test_refused_lines_send_nothing(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, [line for line, _ in REFUSED])
            outputs = results(run)
            self.assertEqual(len(outputs), len(REFUSED), run.stdout)
            for (line, text), (output, ok) in zip(REFUSED, outputs):
                with self.subTest(line=line):
                    self.assertFalse(ok)
                    self.assertIn(text, output)
            self.assertEqual(sent(emu), [])

    def test_options_do_not_carry_over_to_the_next_line(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, [
                "wfs0482 synth 0 1 --channel-mask 1 2 --end-wave 3",
                "wfs0482 synth 0",
                "wfs7350 synth-play 0 --continuous true --relative-offset true --end-wave 2",
                "wfs7350 synth-play 0",
                "wfs7350 playback-play 1 --sampling-rate 64 --start-addr 3 --end-addr 4 --continuous true",
                "wfs7350 playback-play 0",
                "wfs7350 synth-stop 0 --next-wave true",
                "wfs7350 synth-stop 0",
            ])
            self.assertEqual([ok for _, ok in results(run)], [True] * 8, run.stdout)
            payloads = [payload.hex().upper() for _, payload in sent(emu)]
            self.assertEqual(payloads[1], "0001000F010020" + ZERO_BLOCK)
            self.assertEqual(payloads[3], "00010001010002" + "0000")
            self.assertEqual(payloads[5], "00010001000000000800040000" + "0000")
            self.assertEqual(payloads[7], "000100010002" + "0008")

    def test_a_kit_refusal_fails_the_command(self):
        with KitEmulator() as emu:
            emu.set_answer(PLAY, status=3)
            emu.set_answer(STOP, b"\x00")  # an answer where none may be
            run = run_with_kit(emu, ["wfs0482 play 0", "wfs7350 synth-stop 0", "wfs7350 playback-stop 0"])
            outputs = results(run)
            self.assertEqual([ok for _, ok in outputs], [False, False, False], run.stdout)
            self.assertTrue(all("Request error" in output for output, _ in outputs), run.stdout)

    def test_groups_alone_print_their_help_in_order(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, ["wfs7350", "wfs0482", "wfs0482 synth --help"])
            (help7350, ok7350), (help0482, ok0482), (synth_help, _) = results(run)
            self.assertTrue(ok7350 and ok0482, run.stdout)
            self.assertIn("  slotIDs UINT ... REQUIRED   IC slot IDs", synth_help)
            self.assertIn("Kyr7350 Waveform synthesizer", help7350)
            self.assertIn("Kyr0482 Waveform synthesizer", help0482)
            commands = [line.split()[0] for line in help7350.splitlines() if line.startswith("  ") and
                        not line.strip().startswith("-")]
            self.assertEqual(commands, ["synth-play", "synth-stop", "playback-play", "playback-stop"])
            commands = [line.split()[0] for line in help0482.splitlines() if line.startswith("  ") and
                        not line.strip().startswith("-")]
            self.assertEqual(commands, ["synth", "play"])

    def test_without_a_kit(self):
        run = run_kitsh("wfs0482\nwfs7350 synth-play 0\nwfs0482 play 0\nhelp\n")
        outputs = results(run)
        self.assertEqual([ok for _, ok in outputs], [False, False, False, True], run.stdout)
        self.assertIn("ERROR: The command [wfs0482] requires a connected DevKit", outputs[0][0])
        self.assertIn("ERROR: The command [wfs7350 synth-play] requires a connected DevKit", outputs[1][0])
        self.assertIn("ERROR: The command [wfs0482 play] requires a connected DevKit", outputs[2][0])

        # The help lists both groups at their place among the top-level words.
        tree_order = ["log-level", "script", "shell", "dk", "mode", "config", "file", "fw", "button", "htol",
                      "register", "piezo", "ram", "wfs7350", "wfs0482", "slider", "gpio", "fifo"]
        listed = [line.split()[0] for line in outputs[3][0].splitlines()
                  if line.startswith("  ") and line.split()[0] in tree_order]
        self.assertEqual(listed, sorted(listed, key=tree_order.index))
        self.assertIn("wfs7350", listed)
        self.assertIn("wfs0482", listed)
        self.assertIn("  wfs0482                     Kyr0482 Waveform synthesizer", outputs[3][0])


if __name__ == "__main__":
    unittest.main()
