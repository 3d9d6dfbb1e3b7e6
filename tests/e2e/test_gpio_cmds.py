"""The gpio command group against the emulated kit."""

import os
import tempfile
import unittest

from kitsh_e2e import command_results as results, run_kitsh, run_with_kit
from kit_emulator import KitEmulator
from kit_features.gpio import GET_GPIO_STATUS

# The top-level words in the order of the help; groups not built yet are
# simply absent.
TREE_ORDER = ["log-level", "script", "shell", "dk", "mode", "config", "file", "fw", "button", "htol", "register",
              "piezo", "ram", "wfs7350", "wfs0482", "slider", "gpio", "fifo"]

# Pins reported out of order; a level byte of 5 reads as true.
PINS = [[5, 1], [0, 0], [2, 5]]

TEXT = "GPIO status\n------------\nGPIO 0 : HIGH\nGPIO 2 : LOW\nGPIO 5 : LOW\n\n"
COMPACT = '{"gpio status":{"0":false,"2":true,"5":true}}'
PRETTY = '{\n  "gpio status" : {\n    "0" : false,\n    "2" : true,\n    "5" : true\n  }\n}'


def gpio_requests(emu: KitEmulator):
    return [r.payload for r in emu.requests(GET_GPIO_STATUS)]


class GpioStatusTest(unittest.TestCase):
    def test_text_and_json(self):
        with KitEmulator() as emu:
            emu.model.configure({"gpio_pins": PINS})
            run = run_with_kit(emu, [
                "gpio status",
                "gpio s --json",
                "GPIO S --json-pretty",
                "gpio s --json --json-pretty",
            ])
            # Each output ends with the framework's line end.
            self.assertEqual(results(run), [(TEXT + "\n", True), (COMPACT + "\n", True), (PRETTY + "\n", True),
                                            (PRETTY + "\n", True)])
            self.assertEqual(gpio_requests(emu), [b""] * 4)

    def test_a_kit_without_pins(self):
        with KitEmulator() as emu:
            emu.model.configure({"gpio_pins": []})
            run = run_with_kit(emu, ["gpio s", "gpio s --json", "gpio s --json-pretty"])
            self.assertEqual(results(run), [("GPIO status\n------------\n\n\n", True),
                                            ('{"gpio status":{}}\n', True),
                                            ('{\n  "gpio status" : {\n  }\n}\n', True)])

    def test_a_failed_read_prints_nothing(self):
        for name, script in [("rejected", lambda emu: emu.set_answer(GET_GPIO_STATUS, status=3)),
                             ("malformed", lambda emu: emu.set_answer(GET_GPIO_STATUS, bytes([0, 1, 3])))]:
            with self.subTest(name), KitEmulator() as emu:
                script(emu)
                run = run_with_kit(emu, ["gpio s", "gpio s --json"])
                outputs = results(run)
                self.assertEqual([ok for _, ok in outputs], [False, False], run.stdout)
                for output, _ in outputs:
                    self.assertNotIn("GPIO status", output)
                    self.assertNotIn("{", output)
                    self.assertIn("Request error", output)

    def test_group_alone_and_without_a_kit(self):
        with KitEmulator() as emu:
            (help_text, ok), = results(run_with_kit(emu, ["gpio"]))
            self.assertTrue(ok, help_text)
            self.assertIn("Show and change GPIO configuration", help_text)
            self.assertIn("status, s", help_text)
            self.assertIn("Get the GPIO connection status", help_text)
            self.assertEqual(gpio_requests(emu), [])

        run = run_kitsh("gpio s\ngpio\n")
        self.assertEqual(results(run), [
            ("ERROR: The command [gpio status] requires a connected DevKit, but none were found.\n\n", False),
            ("ERROR: The command [gpio] requires a connected DevKit, but none were found.\n\n", False),
        ])

    def test_help_lists_the_group_at_its_place(self):
        (text, ok), (details, details_ok) = results(run_kitsh("help\nhelp-details\n"))
        self.assertTrue(ok and details_ok, text)
        listed = [line.split()[0] for line in text.split("Subcommands:\n")[1].splitlines() if line.strip()]
        self.assertEqual(listed, [word for word in TREE_ORDER if word in listed])
        self.assertIn("  gpio                        Show and change GPIO configuration\n", text)
        self.assertIn("gpio\n  Show and change GPIO configuration\n  Subcommands:\n"
                      "    status, s                   Get the GPIO connection status\n", details)


class GpioFileTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.path = os.path.join(self.dir.name, "gpio.json")

    def test_json_documents_are_appended_back_to_back(self):
        with open(self.path, "w", encoding="utf-8") as f:
            f.write("before\n")
        with KitEmulator() as emu:
            emu.model.configure({"gpio_pins": PINS})
            run = run_with_kit(emu, [f"gpio s --json -f {self.path}",
                                     f"gpio status --json-pretty --file {self.path}"])
            # Nothing but the framework's line end on the screen.
            self.assertEqual(results(run), [("\n", True), ("\n", True)])
        with open(self.path, encoding="utf-8") as f:
            self.assertEqual(f.read(), "before\n" + COMPACT + PRETTY)

    def test_without_json_the_text_is_printed_and_the_file_left_alone(self):
        with KitEmulator() as emu:
            emu.model.configure({"gpio_pins": PINS})
            run = run_with_kit(emu, [f"gpio s -f {self.path}"])
            self.assertEqual(results(run), [(TEXT + "\n", True)])
        self.assertFalse(os.path.exists(self.path))

    def test_a_file_that_cannot_be_opened_fails_before_asking_the_kit(self):
        missing = os.path.join(self.dir.name, "no-such-dir", "gpio.json")
        with KitEmulator() as emu:
            run = run_with_kit(emu, [f"gpio s --json -f {missing}", "gpio s --json"])
            (failed, failed_ok), (_, ok) = results(run)
            self.assertFalse(failed_ok)
            self.assertTrue(ok, run.stdout)
            self.assertEqual(failed, f"Cannot open the file [{missing}] for appending\n")
            # Only the second line asked the kit.
            self.assertEqual(gpio_requests(emu), [b""])


if __name__ == "__main__":
    unittest.main()
