"""The slider command group against the emulated kit, and the slider events
the kit pushes."""

import struct
import unittest
from typing import List

from kitsh_e2e import KitshSession, command_results as results, kit_args, run_kitsh, run_with_kit
from kit_emulator import KitEmulator
from kit_features.sliders import (SLIDER_ENABLE_DISABLE, SLIDER_ENABLE_DISABLE_HAPTIC, SLIDER_EVENT,
                                  SLIDER_GET_FORCE_MILLI_NEWTON, SLIDER_GET_POSITION, SLIDER_GET_SENSOR_FORCE,
                                  SLIDER_SET_AVG_FORCE_FACTOR, SLIDER_SET_FORCE_FACTOR_COEF,
                                  SLIDER_SET_NUMBER_OF_STEPS, SLIDER_SET_POSITION_CORRECTION_COEF, slider_event)

STARS = "*****************************\n"
ALL_IDS = range(0x3C, 0x48)


def requests_of(emu: KitEmulator, cmd_id: int) -> List[bytes]:
    return [r.payload for r in emu.requests(cmd_id)]


def slider_requests(emu: KitEmulator) -> List[bytes]:
    return [r.payload for r in emu.requests() if r.cmd_id in ALL_IDS]


def coefficients(slider: int, *values: int) -> bytes:
    return bytes([slider]) + struct.pack(f">H{len(values)}i", len(values), *values)


class SliderCommandsTest(unittest.TestCase):
    def test_switches(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, ["slider enable", "slider e 1", "slider disable 1", "slider eh 1",
                                     "slider enableHaptic", "slider dh 0", "SLIDER DisableHaptic 1"])
            self.assertEqual(results(run), [("\n", True)] * 7, run.stdout)
            self.assertEqual(requests_of(emu, SLIDER_ENABLE_DISABLE),
                             [bytes([0, 1]), bytes([1, 1]), bytes([1, 0])])
            self.assertEqual(requests_of(emu, SLIDER_ENABLE_DISABLE_HAPTIC),
                             [bytes([1, 1]), bytes([0, 1]), bytes([0, 0]), bytes([1, 0])])
            self.assertEqual(emu.model.slider_enabled, {0: True, 1: False})

    def test_reads_print_signed_numbers(self):
        with KitEmulator() as emu:
            emu.model.slider_forces = {(1, 2, True): -2, (1, 2, False): 2147483647}
            emu.model.slider_positions = {(0, False): -32768, (0, True): -5}
            emu.model.slider_force_mn = {1: -2147483648}
            run = run_with_kit(emu, ["slider gf 1 2 true", "slider gf 1 2", "slider getForce 1 2 0",
                                     "slider gp 0 false", "slider getPosition 0 1", "slider gfn 1"])
            self.assertEqual(results(run), [("-2\n\n", True), ("2147483647\n\n", True), ("2147483647\n\n", True),
                                            ("-32768\n\n", True), ("-5\n\n", True), ("-2147483648\n\n", True)],
                             run.stdout)
            self.assertEqual(requests_of(emu, SLIDER_GET_SENSOR_FORCE),
                             [bytes([1, 2, 1]), bytes([1, 2, 0]), bytes([1, 2, 0])])
            self.assertEqual(requests_of(emu, SLIDER_GET_POSITION), [bytes([0, 0]), bytes([0, 1])])
            self.assertEqual(requests_of(emu, SLIDER_GET_FORCE_MILLI_NEWTON), [bytes([1])])

    def test_reads_default_to_slider_0_sensor_0_uncorrected(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, ["slider gf", "slider gp", "slider gfn"])
            self.assertEqual([ok for _, ok in results(run)], [True] * 3, run.stdout)
            self.assertEqual(slider_requests(emu), [bytes([0, 0, 0]), bytes([0, 0]), bytes([0])])

    def test_settings(self):
        with KitEmulator() as emu:
            emu.model.configure({"sliders": [[0] * 6] * 3})
            run = run_with_kit(emu, [
                "slider sPosCorrCoef 1 10 -20",
                "slider setPositionCorrectionCoeff 0 1 2 3 4",
                "slider sForceFactorCoef 1 -2147483648",
                "slider sAvgForceFactor 2 65535",
                "slider setAvgForceFactor 1 1000",
                "slider sNbrOfSteps 2 10",
            ])
            self.assertEqual(results(run), [("\n", True)] * 6, run.stdout)
            self.assertEqual(requests_of(emu, SLIDER_SET_POSITION_CORRECTION_COEF),
                             [coefficients(1, 10, -20), coefficients(0, 1, 2, 3, 4)])
            self.assertEqual(requests_of(emu, SLIDER_SET_FORCE_FACTOR_COEF), [coefficients(1, -2147483648)])
            self.assertEqual(requests_of(emu, SLIDER_SET_AVG_FORCE_FACTOR),
                             [bytes([2, 0xFF, 0xFF]), bytes([1, 0x03, 0xE8])])
            self.assertEqual(requests_of(emu, SLIDER_SET_NUMBER_OF_STEPS), [bytes([2, 10])])
            self.assertEqual(emu.model.slider_position_coefficients, {1: [10, -20], 0: [1, 2, 3, 4]})

    def test_values_the_parser_refuses_send_nothing(self):
        with KitEmulator() as emu:
            lines = [
                "slider e 256",
                "slider gf 1 256",
                "slider gf 1 2 maybe",
                "slider gp 0 false 3",
                "slider sPosCorrCoef 1 1 2 3 4 5",
                "slider sPosCorrCoef 1",
                "slider sForceFactorCoef 1 x",
                "slider sForceFactorCoef 1 2147483648",
                "slider sAvgForceFactor 2 65536",
                "slider sAvgForceFactor 2",
                "slider sNbrOfSteps 2 256",
                "slider sNbrOfSteps",
            ]
            run = run_with_kit(emu, lines)
            self.assertEqual([ok for _, ok in results(run)], [False] * len(lines), run.stdout)
            self.assertEqual(slider_requests(emu), [])

    def test_a_failed_read_prints_no_number(self):
        with KitEmulator() as emu:
            emu.set_answer(SLIDER_GET_POSITION, b"\x00\x00\x00\x00")  # four bytes for a 16-bit position
            run = run_with_kit(emu, ["slider gp 0", "slider gf 9"])  # and a slider the kit lacks
            for output, ok in results(run):
                self.assertFalse(ok)
                self.assertIn("Request error", output)
                self.assertNotRegex(output, r"(?m)^-?\d+$")

    def test_group_alone(self):
        with KitEmulator() as emu:
            (output, ok), = results(run_with_kit(emu, ["slider"]))
            self.assertTrue(ok, output)
            self.assertIn("Show and change slider(s) configuration", output)
            names = ["enable, e", "disable, d", "getForce, gf", "getForceMilliNewton, gfn", "getPosition, gp",
                     "disableHaptic, dh", "enableHaptic, eh", "setPositionCorrectionCoeff, sPosCorrCoef",
                     "setForceFactorCoeff, sForceFactorCoef", "setAvgForceFactor, sAvgForceFactor",
                     "setNumberOfSteps, sNbrOfSteps"]
            positions = [output.index(f"\n  {name}") for name in names]
            self.assertEqual(positions, sorted(positions), output)
            self.assertIn("[uN/count]", output)

    def test_without_a_kit(self):
        outputs = results(run_kitsh("slider gf 1 2 true\nslider\n"))
        self.assertEqual([ok for _, ok in outputs], [False, False])
        self.assertIn("ERROR: The command [slider getForce] requires a connected DevKit", outputs[0][0])
        self.assertIn("ERROR: The command [slider] requires a connected DevKit", outputs[1][0])

    def test_help_lists_the_group_after_register(self):
        (output, ok), = results(run_kitsh("help\n"))
        self.assertTrue(ok, output)
        self.assertIn("Show and change slider(s) configuration", output)
        self.assertLess(output.index("\n  register "), output.index("\n  slider "))


class SliderEventTest(unittest.TestCase):
    def test_events_are_decoded_once_a_slider_command_ran(self):
        with KitEmulator() as emu, KitshSession(kit_args(emu)) as session:
            self.assertTrue(session.wait_for("connected @"), session.output)
            self.assertTrue(emu.notify(SLIDER_EVENT, slider_event(2, True, 127)))
            self.assertTrue(session.wait_for(STARS), session.output)
            self.assertIn("Notification ID: EventId_SliderEvent\n" + STARS, session.output)

            ok, _ = session.run("slider gp")
            self.assertTrue(ok, session.output)
            for payload in (slider_event(2, True, 127), bytes([1, 0, 5, 0xAA]), bytes([1, 0])):
                self.assertTrue(emu.notify(SLIDER_EVENT, payload))
            self.assertTrue(session.wait_for(STARS, count=4), session.output)
            output = session.output
        self.assertIn("Notification payload: SliderEventNotification: sliderId: 2 touchDetected: 1 value: 127"
                      + STARS, output)
        # Bytes after the third are ignored; a short payload prints by id only.
        self.assertIn("Notification payload: SliderEventNotification: sliderId: 1 touchDetected: 0 value: 5"
                      + STARS, output)
        self.assertEqual(output.count("Notification ID: EventId_SliderEvent\n" + STARS), 2, output)


if __name__ == "__main__":
    unittest.main()
