"""The dk, config and file command groups against the emulated kit."""

import concurrent.futures
import json
import unittest
from typing import List, Sequence, Tuple

from kitsh_e2e import PRODUCT, UNEXPECTED_LOSS, UNEXPECTED_LOSS_WORDS, KitshRun, command_results as results, run_kitsh, run_with_kit
from kit_emulator import KitEmulator
from kit_model import (ENABLE_IC_SLEEP, GET_DEVKIT_INFO, LIST_FILES, LOAD_CONFIG, MODE_AUDIO, MODE_HAPTIC,
                       MODE_STORAGE, RESET_CONFIG, RESET_DEVKIT, SAVE_CONFIG, restart_for_good)
from kit_protocol import Status
from timescale import scaled

V_MIN, V_MAX = -95024, 95024  # output range of the KYR7350 family

NOT_BACK_RUN_TIMEOUT = scaled(40.0)  # seconds; the reconnection alone may take 10


def table_rows(output: str, first_cell_prefix: str = "") -> List[List[str]]:
    """The data rows of a text table: its "|"-framed lines that are no rule,
    cells stripped, keeping those whose first cell starts with the prefix."""
    rows = []
    for line in output.splitlines():
        if not line.startswith("|") or set(line) <= set("|=-"):
            continue
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        if cells[0].startswith(first_cell_prefix):
            rows.append(cells)
    return rows


def infos(emu: KitEmulator) -> str:
    return f"Tcp remote: 127.0.0.1:{emu.port}"


def required_error(command: str) -> str:
    """The output of a command refused for want of a kit, the loop's newline included."""
    return f"ERROR: The command [{command}] requires a connected DevKit, but none were found.\n\n"


def sent_ids(emu: KitEmulator, ignored: Sequence[int] = (GET_DEVKIT_INFO,)) -> List[int]:
    return [r.cmd_id for r in emu.requests() if r.cmd_id not in ignored]


class DkCmdsTest(unittest.TestCase):
    def test_info_as_text_and_json(self):
        with KitEmulator() as emu:
            emu.model.configure({
                "slots": [["A", 1, 0x05, 2], ["B", 1, 0x1A3, 2], ["C", 0, 0, 2]],
                "modes_supported": MODE_HAPTIC | MODE_AUDIO | MODE_STORAGE,
                "application_mode": MODE_AUDIO,
            })
            run = run_with_kit(emu, ["dk info", "dk info --json", "dk info --json-pretty",
                                     "dk info --json --json-pretty"])
            self.assertEqual(len(emu.requests(GET_DEVKIT_INFO)), 5)  # the start-up connection asks once

        (text, ok), (compact, ok2), (pretty, ok3), (both, ok4) = results(run)
        self.assertTrue(ok and ok2 and ok3 and ok4, run.stdout)
        self.assertTrue(text.startswith(f"Model : \t{PRODUCT}\nVersion : \t1.4.0+0.c695acf\n"
                                        "Modes : \tHaptic, Audio(Current), Storage\n\n"), text)
        self.assertIn("IC list", text)
        self.assertEqual(table_rows(text)[-3:], [
            ["A", "Connected", "0x05", str(V_MIN), str(V_MAX)],
            ["B", "Connected", "0x1A3", str(V_MIN), str(V_MAX)],
            ["C", "Not connected", "-", str(V_MIN), str(V_MAX)],
        ])

        expected = {
            "model": PRODUCT,
            "version": "1.4.0+0.c695acf",
            "modes": ["Haptic", "Audio", "Storage"],
            "ic": [
                {"name": "A", "connected": True, "chipId": "0x05", "mV_min": V_MIN, "mV_max": V_MAX},
                {"name": "B", "connected": True, "chipId": "0x1A3", "mV_min": V_MIN, "mV_max": V_MAX},
                {"name": "C", "connected": False, "chipId": "-", "mV_min": V_MIN, "mV_max": V_MAX},
            ],
        }
        for output in (compact, pretty, both):
            self.assertEqual(json.loads(output), expected)
            self.assertEqual(list(json.loads(output)), ["model", "version", "modes", "ic"])
            self.assertEqual(list(json.loads(output)["ic"][0]),
                             ["name", "connected", "chipId", "mV_min", "mV_max"])
        self.assertEqual(compact.count("\n"), 1, compact)  # only the framework's newline
        self.assertIn('\n  "model" : ', pretty)
        self.assertEqual(both, pretty)

    def test_info_of_a_single_mode_kit_without_slots(self):
        with KitEmulator() as emu:
            emu.model.configure({"slots": [], "modes_supported": MODE_HAPTIC})
            run = run_with_kit(emu, ["dk info", "dk info --json"])

        (text, ok), (compact, ok2) = results(run)
        self.assertTrue(ok and ok2, run.stdout)
        self.assertNotIn("Modes", text)
        self.assertTrue(text.startswith(f"Model : \t{PRODUCT}\nVersion : \t1.4.0+0.c695acf\n|"), text)
        self.assertIn("IC list", text)
        # The header block's rule under the columns, then at once the closing line.
        self.assertEqual(text.rstrip("\n").splitlines()[-2:], ["|" + "|".join("=" * w for w in (10, 15, 10, 10, 10)) + "|",
                                                  "|" + "=" * 59 + "|"])
        self.assertEqual(json.loads(compact)["modes"], ["Haptic"])
        self.assertEqual(json.loads(compact)["ic"], [])

    def test_status_disconnect_and_connect(self):
        with KitEmulator() as emu:
            at = infos(emu)
            run = run_with_kit(emu, [
                "dk status",
                "dk status --json",
                "dk disconnect",
                "dk status",
                "dk status --json",
                "dk info",
                "dk disconnect",
                "dk connect",
                "dk connect",
                "dk connect -f -t 127.0.0.1 -p {port}",
                "dk disconnect -s",
                "dk status",
                "dk status --json-pretty",
                "dk disconnect --stack",
                "dk connect -t 127.0.0.1 -p {port}",
            ])
            # Start-up, reopened stack, forced new stack, stack built after its release.
            self.assertEqual(emu.connections, 4)

        connected = f"Connected to DevKit [{PRODUCT}] @ [{at}]\n"
        offline = f"Stack built for DevKit @ [{at}] but DevKit is currently disconnected\n"
        disconnecting = f"Disconnecting from DevKit [{PRODUCT}] @ [{at}]\n"
        connected_line = f"DevKit [{PRODUCT}] connected @ [{at}]\n"
        outputs = results(run)
        self.assertEqual(json.loads(outputs[1][0]), {"connected": True, "stack-info": at, "status": connected})
        self.assertEqual(json.loads(outputs[4][0]), {"connected": False, "stack-info": at, "status": offline})
        self.assertEqual(json.loads(outputs[12][0]), {"connected": False, "status": "Not connected to a DevKit\n"})
        self.assertIn('\n  "connected" : false', outputs[12][0])
        json_lines = {1, 4, 12}
        self.assertEqual([o for i, o in enumerate(outputs) if i not in json_lines], [
            (connected + "\n", True),
            (disconnecting + "\n", True),
            (offline + "\n", True),
            (required_error("dk info"), False),
            ("DK already disconnected\n", True),
            (connected_line + "\n", True),
            (f"CONNECTION FAILED: Already connected to DevKit [{PRODUCT}] @ [{at}]\n\n", False),
            (connected_line + "\n", True),
            (disconnecting + "The DevKit stack has been destroyed\n\n", True),
            ("Not connected to a DevKit\n\n", True),
            ("DK already disconnected\n", True),
            (connected_line + "\n", True),
        ])

    def test_reset_when_the_kit_comes_back_and_sleep(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, ["dk reset", "dk status", "dk sleep -s 1", "dk sleep", "dk sleep --slot 2"])
            self.assertEqual(emu.connections, 2)
            self.assertEqual(sent_ids(emu), [RESET_DEVKIT, ENABLE_IC_SLEEP, ENABLE_IC_SLEEP, ENABLE_IC_SLEEP])
            self.assertEqual([r.payload for r in emu.requests(ENABLE_IC_SLEEP)], [b"\x01", b"\x00", b"\x02"])
            self.assertEqual(emu.model.sleeping_slots, {0, 1})  # slot 2 does not exist: refused

        outputs = results(run)
        self.assertEqual(outputs[:4], [
            ("The DevKit was reset.\n\n", True),
            (f"Connected to DevKit [{PRODUCT}] @ [{infos(emu)}]\n\n", True),
            ("\n", True),
            ("\n", True),
        ])
        self.assertFalse(outputs[4][1], run.stdout)
        self.assertNotIn(UNEXPECTED_LOSS_WORDS, run.stdout)

    def test_failed_reset_leaves_a_later_link_loss_reported(self):
        with KitEmulator() as emu:
            emu.set_answer(RESET_DEVKIT, status=Status.RESPONSE_ERROR)
            # The link then breaks under the sleep request. Reopening the link
            # waits for the old receive thread, which reports the loss.
            emu.drop_after_request(ENABLE_IC_SLEEP)
            run = run_with_kit(emu, ["dk reset", "dk sleep", "dk connect"])
            self.assertEqual(sent_ids(emu), [RESET_DEVKIT, ENABLE_IC_SLEEP])
            self.assertEqual(emu.connections, 2)

        self.assertEqual([ok for _, ok in results(run)], [False, False, True], run.stdout)
        self.assertIn(UNEXPECTED_LOSS, run.stdout)

    def test_commands_without_a_kit(self):
        lines = ["dk info", "dk reset", "dk sleep", "config", "config reset", "config save", "config undo",
                 "file", "file list", "file ls -a"]
        run = run_kitsh("".join(line + "\n" for line in lines + [
            "dk status",
            "dk status --json",
            "dk disconnect",
            "dk list --json",
            "dk list",
            "dk",
            "dk connect /dev/kitsh-no-such-port",
            "log-level info",
            "dk connect -t 127.0.0.1",
            "log-level warn",
            "dk connect --help",
            "dk sleep --help",
        ]))
        self.assertEqual(run.status, 0, run.stdout)
        outputs = results(run)
        names = [line.replace(" ls -a", " list") for line in lines]
        self.assertEqual(outputs[:len(lines)], [(required_error(name), False) for name in names])

        status, status_json, disconnect, list_json, list_table, group, bad_port, _, _, _, connect_help, sleep_help = \
            outputs[len(lines):]
        self.assertEqual(status, ("Not connected to a DevKit\n\n", True))
        self.assertEqual(json.loads(status_json[0]), {"connected": False, "status": "Not connected to a DevKit\n"})
        self.assertEqual(disconnect, ("DK already disconnected\n", True))
        # The real ports are listed: whatever is plugged in, an object and a table.
        self.assertIsInstance(json.loads(list_json[0]), dict)
        self.assertIn("| Index |     Port      |", list_table[0])
        self.assertTrue(group[1])
        self.assertIn("Connect to a DevKit and get information about it\n", group[0])
        commands = [line.split()[0] for line in group[0].split("Subcommands:\n")[1].splitlines() if line]
        self.assertEqual(commands, ["connect", "disconnect", "info", "list,", "status", "reset", "sleep"])
        self.assertIn("list, ls", group[0])
        self.assertEqual(bad_port, ("comPort: ERROR: No available DevKit with comPort [/dev/kitsh-no-such-port]\n"
                                    "Run with --help or --list-commands for more information.\n", False))
        # Without -p the default port is tried. Whether anything answers there
        # depends on the machine, not on kitsh: only the attempt is checked.
        self.assertIn("[info] Opening TCP connection [127.0.0.1:8282]\n", run.stdout)
        self.assertIn("comPort TEXT", connect_help[0])
        self.assertIn("-f,--force", connect_help[0])
        for hidden in ("--tcp", "--port"):
            self.assertNotIn(hidden, connect_help[0])
        self.assertNotIn("--slot", sleep_help[0])


class KitDoesNotComeBackTest(unittest.TestCase):
    def run_until_kit_is_gone(self, restart_id: int, lines: Sequence[str]) -> Tuple[KitshRun, List[int], str]:
        with KitEmulator() as emu:
            emu.set_handler(restart_id, restart_for_good)
            run = run_with_kit(emu, lines, timeout=NOT_BACK_RUN_TIMEOUT)
            return run, sent_ids(emu), infos(emu)

    def test_resets_without_reconnection_succeed(self):
        # Each waits the whole reconnection time: the two run side by side.
        scenarios = [
            (RESET_DEVKIT, ["dk reset", "dk status", "dk info"],
             "The DevKit was probably reset, but the DevKit is no longer connected.\n"),
            (RESET_CONFIG, ["config reset", "dk status", "config save"],
             "The DevKit config was probably reset, but the DevKit is no longet connected.\n"),
        ]
        with concurrent.futures.ThreadPoolExecutor(len(scenarios)) as pool:
            futures = [pool.submit(self.run_until_kit_is_gone, restart_id, lines)
                       for restart_id, lines, _ in scenarios]
            for (restart_id, lines, text), future in zip(scenarios, futures):
                run, sent, at = future.result()
                with self.subTest(lines[0]):
                    self.assertEqual(sent, [restart_id])
                    self.assertEqual(results(run), [
                        (text + "\n", True),
                        (f"Stack built for DevKit @ [{at}] but DevKit is currently disconnected\n\n", True),
                        (required_error(lines[2]), False),
                    ])
                    self.assertIn("DevKit Reconnection failed (timeout)", run.stdout)
                    self.assertNotIn(UNEXPECTED_LOSS_WORDS, run.stdout)


class KitBackAfterADowntimeTest(unittest.TestCase):
    DOWNTIME = 1.5  # seconds: many of the program's reconnection attempts are refused

    def run_with_slow_kit(self, lines: Sequence[str]) -> Tuple[KitshRun, int, str]:
        with KitEmulator() as emu:
            emu.model.modes_supported = MODE_HAPTIC | MODE_AUDIO | MODE_STORAGE
            emu.restart_downtime(self.DOWNTIME)
            run = run_with_kit(emu, lines)
            return run, emu.connections, infos(emu)

    def test_every_restarting_command_waits_for_the_kit(self):
        scenarios = [
            ("dk reset", "The DevKit was reset.\n"),
            ("config reset", "The DevKit config was reset.\n"),
            ("mode change storage", "Mode changed to [Storage]\n"),
        ]
        with concurrent.futures.ThreadPoolExecutor(len(scenarios)) as pool:
            futures = [pool.submit(self.run_with_slow_kit, [line, "dk status"]) for line, _ in scenarios]
            for (line, text), future in zip(scenarios, futures):
                run, connections, at = future.result()
                with self.subTest(line):
                    self.assertEqual(results(run), [
                        (text + "\n", True),
                        (f"Connected to DevKit [{PRODUCT}] @ [{at}]\n\n", True),
                    ], run.stdout)
                    self.assertEqual(connections, 2)
                    self.assertNotIn(UNEXPECTED_LOSS_WORDS, run.stdout)


class ConfigAndFileCmdsTest(unittest.TestCase):
    def test_config_save_undo_reset(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, ["config", "config save", "config undo", "config reset", "dk status"])
            self.assertEqual(sent_ids(emu), [SAVE_CONFIG, LOAD_CONFIG, RESET_CONFIG])
            self.assertEqual(emu.connections, 2)

        outputs = results(run)
        self.assertTrue(outputs[0][1])
        self.assertIn("Group of config related commands\n", outputs[0][0])
        self.assertIn("All changes made after the last  save will be lost.", outputs[0][0])
        self.assertEqual(outputs[1:], [
            ("Dev kit config saved in persistent memory.\n\n", True),
            ("Dev kit configuration was reloaded from memory\n\n", True),
            ("The DevKit config was reset.\n\n", True),
            (f"Connected to DevKit [{PRODUCT}] @ [{infos(emu)}]\n\n", True),
        ])
        self.assertNotIn(UNEXPECTED_LOSS_WORDS, run.stdout)

    def test_file_list(self):
        with KitEmulator() as emu:
            emu.model.configure({"files": ["System Volume Information", "haptic.cfg", "UPPER.CFG", "old.cfg.bak",
                                           "click.wav", "notes.txt"]})
            # The first two listings find a kit without files.
            emu.set_answer_once(LIST_FILES, b"")
            emu.set_answer_once(LIST_FILES, b"")
            lines = ["file list", "file list --json", "file", "file list", "file ls -a", "file list --json",
                     "file list -a --json-pretty", "file ls --all --json --json-pretty"]
            run = run_with_kit(emu, lines)
            self.assertEqual(len(emu.requests(LIST_FILES)), len(lines) - 1)

        outputs = results(run)
        self.assertTrue(all(ok for _, ok in outputs), run.stdout)
        empty_table, empty_json, group, table, table_all, listed, listed_all, both = (o for o, _ in outputs)
        self.assertEqual(empty_table, "|" + "=" * 76 + "|\n"
                         "|                            Name                            |     Type      |\n"
                         "|" + "=" * 60 + "|" + "=" * 15 + "|\n"
                         "|" + "=" * 76 + "|\n\n")
        self.assertEqual(json.loads(empty_json), {"files": []})
        self.assertIn("Operate on the filesystem of the DevKit", group)
        self.assertIn("list, ls", group)

        self.assertEqual(table, "|" + "=" * 76 + "|\n"
                         "|                            Name                            |     Type      |\n"
                         "|" + "=" * 60 + "|" + "=" * 15 + "|\n"
                         "|/click.wav" + " " * 50 + "|Waveform       |\n"
                         "|" + "-" * 60 + "|" + "-" * 15 + "|\n"
                         "|/notes.txt" + " " * 50 + "|" + " " * 15 + "|\n"
                         "|" + "=" * 76 + "|\n\n")
        self.assertEqual(table_rows(table_all, "/"), [
            ["/haptic.cfg", "Config"], ["/UPPER.CFG", "Config"], ["/old.cfg.bak", ""],
            ["/click.wav", "Waveform"], ["/notes.txt", ""],
        ])
        self.assertEqual(json.loads(listed), {"files": [{"name": "click.wav", "type": "Waveform"},
                                                        {"name": "notes.txt", "type": ""}]})
        self.assertEqual(json.loads(listed_all), {"files": [
            {"name": "haptic.cfg", "type": "Config"}, {"name": "UPPER.CFG", "type": "Config"},
            {"name": "old.cfg.bak", "type": ""}, {"name": "click.wav", "type": "Waveform"},
            {"name": "notes.txt", "type": ""},
        ]})
        self.assertIn('\n  "files" : [', listed_all)
        self.assertEqual(both, listed_all)


if __name__ == "__main__":
    unittest.main()
