"""The fw command group against the emulated kit and a stand-in flashing tool.

A flash needs the flashing tool below the program's own directory, so the
flashing tests run a copy of kitsh in a temporary directory with a stand-in
tool script at that place. The stand-in logs its arguments and answers from
scenario files next to it (see tests/support/flash_tool_stand_in.sh).
"""

import json
import os
import shutil
import tempfile
import unittest
from typing import List, Sequence

from kitsh_e2e import (ASLEEP_WAKEUPS, UNEXPECTED_LOSS_WORDS, KitshSession, command_results, kit_args, kitsh_bin,
                       open_when_read, run_kitsh, wakeups)
from kit_emulator import KitEmulator
from kit_model import GET_DEVKIT_INFO, GET_FIRMWARE_INFORMATION, SWITCH_TO_BOOTLOADER_MODE
from timescale import scaled

TOOL_BELOW_PROGRAM = os.path.join("tools", "linux", "STM32CubeProgrammer", "bin", "STM32_Programmer_CLI")

# The stand-in for the flashing tool, shared with the unit tests of the tool driver.
STAND_IN_TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "flash_tool_stand_in.sh")

# A flash that waits out the 10 s reconnection, or polls the tool its 50 times
# (a process start and 100 ms each) for a kit in its bootloader, may take this long.
LONG_FLASH = scaled(60.0)

ONE_DEVICE = b"Total number of available STM32 device in DFU mode: 1\r\n"
NO_DEVICE = b"Total number of available STM32 device in DFU mode: 0\n"
IDENTITY = b"Device name : STM32H7A/B\r\nDevice ID   : 0x480\r\n"
BAR, REST = b"\xdb" * 3, b"\xb1" * 3
FLASH_OUTPUT = (b"Erasing memory corresponding to segment 0:\r\n"
                b"Download in Progress:\r\n"
                + REST + b"  0%\r" + BAR + REST + b" 45%\r" + BAR + BAR + b" 100%\r\n"
                b"File download complete\r\n")
FLASH_STOPPING_AT_45 = (b"Erasing memory corresponding to segment 0:\r\n"
                        b"Download in Progress:\r\n" + BAR + REST + b" 45%\r\nError: Download failed\r\n")

MATCHING_IMAGE = "BOARD_PCB_581_DEVKIT$2.0.0.hex"  # the emulated kit's board
OTHER_BOARD_IMAGE = "BOARD_PCB_548_B1_DEVKIT$2.1.0.hex"
UNNAMED_IMAGE = "image.HEX"
# The directory part stays in the board name, which makes it an unknown board.
IMAGE_IN_DIRECTORY = "sub/BOARD_PCB_581_DEVKIT$2.0.0.hex"

NO_LONGER_CONNECTED_HINT = ("If there is no heartbeat LED, make sure \"BOOT select\" is in \"FM\" position, "
                            "and reset the DevKit using the reset button.")


def bar_line(percent: int) -> str:
    filled = percent * 60 // 100
    cells = "#" * filled + ("." * (60 - filled))
    return f"Flashing new firmware [{cells}] {percent}% ["


def upgrading_lines(current: str, target: str) -> str:
    return (f"Upgrading firmware from version [{current}]\n"
            f"                     to version [{target}]\n")


class KitTestCase(unittest.TestCase):
    """An emulated kit over TCP and a working directory per test."""

    def setUp(self):
        self.kit = KitEmulator("tcp")
        self.addCleanup(self.kit.stop)
        self.workdir = tempfile.mkdtemp(prefix="kitsh-fw-")
        self.addCleanup(shutil.rmtree, self.workdir, True)
        os.mkdir(os.path.join(self.workdir, "sub"))
        for name in (MATCHING_IMAGE, OTHER_BOARD_IMAGE, UNNAMED_IMAGE, IMAGE_IN_DIRECTORY, "notes.txt"):
            with open(os.path.join(self.workdir, name), "w") as image:
                image.write(":00000001FF\n")

    def switches(self) -> int:
        return len(self.kit.requests(SWITCH_TO_BOOTLOADER_MODE))


class FwShowTest(KitTestCase):
    def test_show_as_table_and_json(self):
        run = run_kitsh("fw show\nfw sh --json\nfw show --json --json-pretty\n", kit_args(self.kit))
        table, compact, pretty = (output for output, _ in command_results(run, keep_log=True))

        self.assertIn("|                              Firmware Information                               |", table)
        self.assertIn("|Board Type                              |BOARD_PCB_581_DEVKIT                    |", table)
        self.assertIn("|Version                                 |1.4.0+0.c695acf                         |", table)
        self.assertIn("|Build Time                              |2024-05-06 07:08:09                     |", table)
        expected = [["Board Type", "BOARD_PCB_581_DEVKIT"], ["Version", "1.4.0+0.c695acf"],
                    ["Core-Version", "1.9.2"], ["Stack-Version", "2.3.0"],
                    ["Build Machine Hostname", "fw-builder"], ["Build Time", "2024-05-06 07:08:09"]]
        self.assertEqual(len(compact.splitlines()), 1, compact)
        self.assertEqual([list(p) for p in json.loads(compact, object_pairs_hook=list)], expected)
        self.assertGreater(len(pretty.splitlines()), 6, pretty)
        self.assertEqual(json.loads(pretty), dict(expected))
        self.assertEqual(run.errors, 0, run.stdout)
        self.assertEqual(len(self.kit.requests(GET_FIRMWARE_INFORMATION)), 3)

    def test_unknown_board_and_version_are_shown_as_the_kit_sends_them(self):
        self.kit.model.board = 7
        self.kit.model.firmware_version = "dev"
        run = run_kitsh("fw show --json\n", kit_args(self.kit))
        (output, ok), = command_results(run, keep_log=True)
        self.assertTrue(ok, run.stdout)
        info = json.loads(output)
        self.assertEqual(info["Board Type"], "UNKNOWN BOARD (7)")
        self.assertEqual(info["Version"], "dev")

    def test_bad_flash_lines_are_refused_before_anything_is_sent(self):
        lines = ["fw flash", f"fw flash {MATCHING_IMAGE} -d", "fw flash -d -s", "fw flash -d -f",
                 "fw flash missing.hex", "fw flash notes.txt"]
        run = run_kitsh("\n".join(lines) + "\n", kit_args(self.kit), cwd=self.workdir)
        self.assertEqual(run.errors, len(lines), run.stdout)
        self.assertIn("Exactly 1 option from [file,-d,--dfu] is required", run.stdout)
        self.assertIn("--skip-dfu excludes --dfu", run.stdout)
        self.assertIn("--force excludes --dfu", run.stdout)
        self.assertIn("Selected firmware image file does not exist", run.stdout)
        self.assertIn("Selected firmware image file is not a valid [.hex] file", run.stdout)
        self.assertEqual([r.cmd_id for r in self.kit.requests()], [GET_DEVKIT_INFO])

    def test_without_a_kit(self):
        run = run_kitsh(f"fw\nfw show\nfw flash -d\nfw flash {MATCHING_IMAGE}\n", ["-d"], cwd=self.workdir)
        self.assertEqual(command_results(run, keep_log=True), [
            ("ERROR: The command [fw] requires a connected DevKit, but none were found.\n\n", False),
            ("ERROR: The command [fw show] requires a connected DevKit, but none were found.\n\n", False),
            ("ERROR: The command [fw flash] (without flag [-s]/[--skip-dfu]) requires a connected DevKit, "
             "but none were found.\n\n", False),
            ("ERROR: The command [fw flash] (without flag [-s]/[--skip-dfu]) requires a connected DevKit, "
             "but none were found.\n\n", False),
        ])
        self.assertEqual(run.errors, 4, run.stdout)


class FlashTestCase(KitTestCase):
    """A copy of kitsh with the stand-in flashing tool below it."""

    @classmethod
    def setUpClass(cls):
        cls.install = tempfile.mkdtemp(prefix="kitsh-install-")
        cls.program = os.path.join(cls.install, "kitsh")
        shutil.copy2(kitsh_bin(), cls.program)
        cls.tool = os.path.join(cls.install, TOOL_BELOW_PROGRAM)
        os.makedirs(os.path.dirname(cls.tool))
        shutil.copy(STAND_IN_TOOL, cls.tool)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.install, True)

    def setUp(self):
        super().setUp()
        for name in os.listdir(os.path.dirname(self.tool)):
            if name != os.path.basename(self.tool):
                os.remove(os.path.join(os.path.dirname(self.tool), name))
        self.scenario("list", ONE_DEVICE)
        self.scenario("identity", IDENTITY)
        self.scenario("flash", FLASH_OUTPUT)

    def scenario(self, step: str, output: bytes, status: int = 0) -> None:
        directory = os.path.dirname(self.tool)
        with open(os.path.join(directory, step + ".out"), "wb") as out:
            out.write(output)
        with open(os.path.join(directory, step + ".rc"), "w") as rc:
            rc.write(str(status))

    def tool_calls(self) -> List[List[str]]:
        try:
            with open(os.path.join(os.path.dirname(self.tool), "calls.log"), encoding="utf-8") as log:
                return [line.rstrip("\n").split("\x1f")[:-1] for line in log]
        except FileNotFoundError:
            return []

    def flashed_images(self) -> List[str]:
        return [call[3] for call in self.tool_calls() if call[0] == "--connect"]

    def session(self, args: Sequence[str]) -> KitshSession:
        session = KitshSession(args, cwd=self.workdir, program=self.program)
        self.addCleanup(session.finish)
        if list(args) != ["-d"]:
            self.assertTrue(session.wait_for_any("connected @ [", "No DevKit connected"))
        return session

    def assert_flash_progress(self, output: str) -> None:
        self.assertIn("\nErasing old firmware...\n" + bar_line(0), output)
        self.assertIn(bar_line(45), output)
        self.assertIn(bar_line(100), output)
        self.assertIn("]\nFinalising upgrade...\n", output)
        self.assertNotIn("\r", output)  # not a terminal: plain lines


class FwFlashTest(FlashTestCase):
    def test_board_check_full_flashes_and_force(self):
        shell = self.session(kit_args(self.kit))
        self.kit.clear_requests()

        ok, output = shell.run(f"fw flash {OTHER_BOARD_IMAGE}")
        self.assertFalse(ok)
        self.assertEqual(output,
                         "The selected firmware file is compatible with boards of type [BOARD_PCB_548_B1_DEVKIT]\n"
                         "The connected DevKit displays itself as a board of type [BOARD_PCB_581_DEVKIT].\n"
                         "Use the '-f' flag to flash it anyway.")
        ok, output = shell.run(f"fw flash {IMAGE_IN_DIRECTORY}")
        self.assertFalse(ok)
        self.assertIn("boards of type [UNKNOWN BOARD (sub/BOARD_PCB_581_DEVKIT)]\n", output)
        self.assertEqual(self.switches(), 0)
        self.assertEqual(self.tool_calls(), [])

        # The kit reboots into its bootloader, gets flashed and comes back.
        self.kit.model.firmware_version_after_bootloader = "2.0.0"
        ok, output = shell.run(f"fw flash {MATCHING_IMAGE}")
        self.assertTrue(ok, output)
        self.assertTrue(output.startswith(upgrading_lines("1.4.0+0.c695acf", "2.0.0")
                                          + "\nSwitching to bootloader mode...\n"), output)
        self.assert_flash_progress(output)
        self.assertTrue(output.endswith("Finalising upgrade...\n\nFirmware upgraded to version [2.0.0]"), output)
        self.assertEqual(self.switches(), 1)
        self.assertEqual(self.kit.connections, 2)
        # Information, switch, then the new version once the kit is back.
        self.assertEqual([r.cmd_id for r in self.kit.requests()][-3:],
                         [GET_FIRMWARE_INFORMATION, SWITCH_TO_BOOTLOADER_MODE, GET_FIRMWARE_INFORMATION])
        calls = self.tool_calls()
        self.assertEqual([call[0] for call in calls], ["-l usb", "-c port=usb1", "--connect"])
        self.assertEqual(calls[-1][:6], ["--connect", "port=usb1", "-d", MATCHING_IMAGE, "-w32", "0x2001FFFC"])
        self.assertEqual(calls[-1][-2:], ["--start", "0x8000000"])

        self.kit.model.firmware_version_after_bootloader = "2.1.0"
        ok, output = shell.run(f"fw flash -f {OTHER_BOARD_IMAGE}")
        self.assertTrue(ok, output)
        self.assertTrue(output.startswith(upgrading_lines("2.0.0", "2.1.0")), output)
        self.assertTrue(output.endswith("\nFirmware upgraded to version [2.1.0]"), output)
        self.assertEqual(self.switches(), 2)
        self.assertEqual(self.flashed_images(), [MATCHING_IMAGE, OTHER_BOARD_IMAGE])

        ok, output = shell.run("fw show --json")
        self.assertTrue(ok, output)
        self.assertEqual(json.loads(output)["Version"], "2.1.0")
        # Both reboots were announced: neither loss is reported as unexpected.
        self.assertNotIn(UNEXPECTED_LOSS_WORDS, shell.finish().stdout)

    def test_without_the_flashing_tool_the_kit_is_not_sent_to_its_bootloader(self):
        # There it would wait for a flash that cannot come, until reset by hand.
        aside = self.tool + ".aside"
        os.rename(self.tool, aside)
        self.addCleanup(os.rename, aside, self.tool)
        shell = self.session(kit_args(self.kit))
        self.kit.clear_requests()

        ok, output = shell.run(f"fw flash {MATCHING_IMAGE}")
        self.assertFalse(ok)
        # The kit still runs its firmware: no reset is needed, and none is asked for.
        self.assertEqual(output, "The firmware version failed to upgrade to [2.0.0] and is still [1.4.0+0.c695acf]. "
                                 "Failure message : DFU Tool executable [" + os.path.realpath(self.tool)
                                 + "] does not exist")
        self.assertEqual(self.switches(), 0)
        ok, output = shell.run("dk status")
        self.assertTrue(ok, output)
        self.assertEqual(self.kit.connections, 1)

        # No link loss is awaited: a real one is reported.
        self.kit.drop()
        self.assertTrue(shell.wait_for(UNEXPECTED_LOSS_WORDS))
        self.assertEqual(self.tool_calls(), [])

    def test_a_flash_failing_after_the_switch_asks_for_a_reset(self):
        # The kit waits in its bootloader, where only its reset button gets it out.
        self.scenario("flash", FLASH_STOPPING_AT_45, 1)
        shell = self.session(kit_args(self.kit))

        ok, output = shell.run(f"fw flash {MATCHING_IMAGE}")
        self.assertFalse(ok)
        self.assertIn("\nSwitching to bootloader mode...\n", output)
        self.assertTrue(output.endswith(
            "\nThe firmware version failed to upgrade to [2.0.0] and is still [1.4.0+0.c695acf]. "
            "Reset the DevKit using the reset button.Failure message : "
            "The flashing tool failed while writing the new firmware, at 45%."), output)
        self.assertEqual(self.switches(), 1)
        self.assertEqual(self.flashed_images(), [MATCHING_IMAGE])

    def test_dfu_only_then_flashes_of_a_kit_already_in_its_bootloader(self):
        shell = self.session(kit_args(self.kit))

        ok, output = shell.run("fw flash -d")
        self.assertTrue(ok, output)
        self.assertEqual(output, "DevKit switched to bootloader mode")
        self.assertEqual(self.switches(), 1)
        self.assertEqual(self.tool_calls(), [])

        # No kit needed, no board check, no switch, no reconnection.
        ok, output = shell.run(f"fw flash -s {OTHER_BOARD_IMAGE}")
        self.assertTrue(ok, output)
        self.assertTrue(output.startswith(upgrading_lines("Unknown", "2.1.0") + "\nErasing old firmware...\n"), output)
        self.assert_flash_progress(output)
        self.assertTrue(output.endswith("Finalising upgrade...\n\n"
                                        "Firmware probably upgraded to version [2.1.0], but the DevKit is no longer "
                                        "connected.\n" + NO_LONGER_CONNECTED_HINT), output)

        # An image whose name tells neither board nor version.
        ok, output = shell.run(f"fw flash -s {UNNAMED_IMAGE}")
        self.assertTrue(ok, output)
        self.assertTrue(output.startswith(upgrading_lines("Unknown", "Unknown")), output)
        self.assertIn(f"\nFirmware file [{UNNAMED_IMAGE}] was flashed, but the DevKit is no longer connected.\n",
                      output)

        self.assertEqual(self.flashed_images(), [OTHER_BOARD_IMAGE, UNNAMED_IMAGE])
        # Nothing more went to the kit after the switch, and kitsh did not
        # try to reconnect; the announced loss was taken silently.
        self.assertEqual([r.cmd_id for r in self.kit.requests()], [GET_DEVKIT_INFO, SWITCH_TO_BOOTLOADER_MODE])
        self.assertEqual(self.kit.connections, 1)
        self.assertNotIn(UNEXPECTED_LOSS_WORDS, shell.finish().stdout)

    def test_kitsh_sleeps_while_the_flashing_tool_runs(self):
        # The tool waits for its output to be written to the FIFO.
        output_gate = os.path.join(os.path.dirname(self.tool), "flash.out")
        os.remove(output_gate)
        os.mkfifo(output_gate)
        shell = self.session(["-d"])
        shell.send(f"fw flash -s {MATCHING_IMAGE}")
        gate = open_when_read(output_gate)
        woke = wakeups(shell.pid)
        os.write(gate, FLASH_OUTPUT)
        os.close(gate)

        self.assertTrue(shell.wait_for_results(1))
        (output, ok), = command_results(shell.finish(), keep_log=True)
        self.assertTrue(ok, output)
        self.assert_flash_progress(output)
        self.assertLessEqual(woke, ASLEEP_WAKEUPS)

    def test_failing_flashes_report_why(self):
        shell = self.session(["-d"])
        failed = ("The firmware version failed to upgrade to [2.0.0] and is still [Unknown]. "
                  "Reset the DevKit using the reset button.")

        # The tool fails without a word: kitsh tells how far it got.
        self.scenario("flash", FLASH_STOPPING_AT_45, 1)
        ok, output = shell.run(f"fw flash -s {MATCHING_IMAGE}")
        self.assertFalse(ok)
        self.assertIn(bar_line(45), output)
        self.assertTrue(output.endswith(
            "\n" + failed + "Failure message : The flashing tool failed while writing the new firmware, at 45%."),
            output)

        # No kit shows up in its bootloader: the tool's listing is the reason.
        self.scenario("list", NO_DEVICE)
        ok, output = shell.run(f"fw flash -s {MATCHING_IMAGE}", timeout=LONG_FLASH)
        self.assertFalse(ok)
        self.assertTrue(output.endswith(failed + "Failure message : " + NO_DEVICE.decode()
                                        + "No DevKit found in bootloader mode"), output)
        self.assertNotIn("Erasing", output)
        self.assertEqual(self.flashed_images(), [MATCHING_IMAGE])


class FwReconnectTest(FlashTestCase):
    def test_kit_that_does_not_come_back(self):
        self.kit.model.returns_from_bootloader = False
        # Board numbers are compared, not texts: two unknown boards agree.
        self.kit.model.board = 7
        shell = self.session(kit_args(self.kit))

        ok, output = shell.run(f"fw flash {IMAGE_IN_DIRECTORY}", timeout=LONG_FLASH)
        self.assertTrue(ok, output)
        self.assert_flash_progress(output)
        self.assertIn("DevKit Reconnection failed (timeout)", output)
        self.assertTrue(output.endswith(
            "\nFirmware probably upgraded to version [2.0.0], but the DevKit is no longer connected.\n"
            + NO_LONGER_CONNECTED_HINT), output)
        self.assertEqual(self.switches(), 1)
        self.assertEqual(self.kit.connections, 1)
        self.assertEqual(self.flashed_images(), [IMAGE_IN_DIRECTORY])
        self.assertNotIn(UNEXPECTED_LOSS_WORDS, shell.finish().stdout)


if __name__ == "__main__":
    unittest.main()
