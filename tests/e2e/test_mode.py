"""The mode command group against the emulated kit over TCP."""

import json
import struct
import time
import unittest
from typing import List

from kitsh_e2e import ERROR_LINE, UNEXPECTED_LOSS, UNEXPECTED_LOSS_WORDS, command_results, run_with_kit
from kit_emulator import KitEmulator
from kit_model import (CHANGE_MODE, GET_DEVKIT_INFO, MODE_AUDIO, MODE_HAPTIC, MODE_STORAGE,
                       restart_for_good)
from kit_protocol import Status
from timescale import scaled

RECONNECT_TIMEOUT = 10.0  # seconds the program gives a restarting kit


def outputs(run) -> List[str]:
    """What each command line printed, log lines included."""
    return [output for output, _ in command_results(run, keep_log=True)]


class ModeTest(unittest.TestCase):
    def setUp(self):
        self.kit = KitEmulator("tcp")
        self.addCleanup(self.kit.stop)

    def requested_modes(self):
        return [struct.unpack(">H", request.payload)[0] for request in self.kit.requests(CHANGE_MODE)]

    def test_list_and_show_as_text_and_json(self):
        self.kit.model.modes_supported = MODE_HAPTIC | MODE_AUDIO | MODE_STORAGE
        self.kit.model.application_mode = MODE_AUDIO
        run = run_with_kit(self.kit, ["mode list", "mode ls --json", "MODE LS --json --json-pretty",
                                      "mode show", "mode sh --json", "mode show --json-pretty"])
        self.assertEqual(run.successes, 6, run.stdout)
        listed, compact, pretty, shown, shown_json, shown_pretty = outputs(run)
        self.assertEqual(listed,
                         "Supported modes: (-> current)\n  * Haptic mode\n -> Audio mode\n  * Storage mode\n\n")
        self.assertEqual(compact, '{"current":"Audio","supported":["Haptic","Audio","Storage"]}\n')
        self.assertEqual(json.loads(pretty), json.loads(compact))
        self.assertIn('\n  "supported" : [\n    "Haptic",\n', pretty)
        self.assertEqual(shown, "Current mode: [Audio]\n\n")
        self.assertEqual(shown_json, '{"mode":"Audio"}\n')
        self.assertEqual(json.loads(shown_pretty), {"mode": "Audio"})

    def test_current_mode_outside_the_supported_ones(self):
        self.kit.model.modes_supported = MODE_HAPTIC | MODE_AUDIO
        self.kit.model.application_mode = 16
        run = run_with_kit(self.kit, ["mode list", "mode show", "mode show --json"])
        self.assertEqual(run.successes, 3, run.stdout)
        listed, shown, shown_json = outputs(run)
        self.assertEqual(listed, "Supported modes: (-> current)\n  * Haptic mode\n  * Audio mode\n\n")
        self.assertEqual(shown, "Current mode: [Unknown (16)]\n\n")
        self.assertEqual(json.loads(shown_json), {"mode": "Unknown (16)"})

    def test_change_restarts_the_kit_and_reads_the_mode_back(self):
        self.kit.model.modes_supported = MODE_HAPTIC | MODE_AUDIO | MODE_STORAGE
        # Words in any case, the alias, and the argument's own numbers.
        run = run_with_kit(self.kit, ["mode change storage", "mode show", "mode ch HAPTIC", "MODE CH 2",
                                      "mode change 1"])
        self.assertEqual(run.successes, 5, run.stdout)
        out = outputs(run)
        self.assertEqual(out[0], "Mode changed to [Storage]\n\n")
        self.assertEqual(out[1], "Current mode: [Storage]\n\n")
        self.assertEqual(out[2], "Mode changed to [Haptic]\n\n")
        self.assertEqual(out[4], "Mode changed to [Audio]\n\n")
        self.assertEqual(self.requested_modes(), [MODE_STORAGE, MODE_HAPTIC, MODE_STORAGE, MODE_AUDIO])
        self.assertEqual(self.kit.connections, 5)
        # Every link loss was announced.
        self.assertNotIn(UNEXPECTED_LOSS_WORDS, run.stdout)

    def test_mode_outside_the_words_and_numbers_is_rejected(self):
        run = run_with_kit(self.kit, ["mode change 4", "mode change haptics"])
        self.assertEqual(run.errors, 2, run.stdout)
        self.assertEqual(run.stdout.count("MODE: Check "), 2, run.stdout)
        self.assertEqual(self.kit.requests(CHANGE_MODE), [])

    def test_kit_back_in_another_mode(self):
        def restart_in_audio(emulator, request):
            emulator.model.application_mode = MODE_AUDIO
            emulator.drop_after_answer()
            return Status.SUCCESS, b""
        self.kit.set_handler(CHANGE_MODE, restart_in_audio)
        run = run_with_kit(self.kit, ["mode change Storage", "mode show"])
        self.assertIn("\nThe mode failed to change to [Storage] and is still [Audio]\n" + ERROR_LINE, run.stdout)
        self.assertEqual(outputs(run)[1], "Current mode: [Audio]\n\n")

    def test_refused_change_leaves_no_expected_disconnection_behind(self):
        def refuse(emulator, request):
            # The next information request finds the link gone: a real loss.
            emulator.drop_after_request(GET_DEVKIT_INFO)
            return Status.FORMAT_ERROR, b""
        self.kit.set_handler(CHANGE_MODE, refuse)
        # Reopening the link waits for the old link's receive thread, which
        # reports the loss: the report cannot be lost to the program's exit.
        run = run_with_kit(self.kit, ["mode change storage", "mode show", "dk connect -t 127.0.0.1 -p {port}"])
        self.assertEqual(run.errors, 2, run.stdout)
        self.assertNotIn("Mode changed", run.stdout)
        self.assertIn(UNEXPECTED_LOSS, run.stdout)
        self.assertEqual(self.kit.connections, 2)

    def test_kit_that_does_not_come_back(self):
        self.kit.set_handler(CHANGE_MODE, restart_for_good)
        started = time.monotonic()
        run = run_with_kit(self.kit, ["mode change audio", "mode show"])
        elapsed = time.monotonic() - started
        first = outputs(run)[0]
        self.assertIn("[warning] DevKit Reconnection failed (timeout)\n", first)
        self.assertTrue(first.endswith(
            "\nMode probably probably changed to [Audio], but the DevKit is no longer connected.\n\n"), first)
        self.assertEqual(run.successes, 1, run.stdout)
        self.assertIn("ERROR: The command [mode show] requires a connected DevKit, but none were found.\n",
                      run.stdout)
        self.assertGreaterEqual(elapsed, RECONNECT_TIMEOUT)
        self.assertLess(elapsed, RECONNECT_TIMEOUT + scaled(10.0))

    def test_group_needs_a_connected_kit(self):
        self.kit.stop()
        run = run_with_kit(self.kit, ["mode", "mode list"])
        self.assertIn("ERROR: The command [mode] requires a connected DevKit, but none were found.\n", run.stdout)
        self.assertIn("ERROR: The command [mode list] requires", run.stdout)
        self.assertNotIn("Subcommands:", run.stdout)


if __name__ == "__main__":
    unittest.main()
