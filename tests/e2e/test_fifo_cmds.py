"""The fifo command group against the emulated kit: FIFO depth, and playing
WAV files through the kit's RAM buffer."""

import os
import shutil
import struct
import subprocess
import tempfile
import threading
import unittest
import wave
from typing import List, Sequence, Tuple

from kitsh_e2e import DEFAULT_TIMEOUT, command_results as results, kit_args, kitsh_bin, run_kitsh, run_with_kit
from kit_emulator import KitEmulator
from kit_features.fifo import GET_FIFO_DEPTH, RAM_BUFFER_WRITE, SET_FIFO_DEPTH
from kit_features.output import FIFO_PLAYBACK, OUTPUT_PLAY
from kit_model import GET_DEVKIT_INFO

BUFFER_TOO_SMALL = "ERROR: Fifo waveform exceeds Ram buffer size."
BAD_CHANNEL = "ERROR: Channel must be between 0 and 3."


def requests_of(emu: KitEmulator, cmd_id: int) -> List[bytes]:
    return [r.payload for r in emu.requests(cmd_id)]


def fifo_plays(emu: KitEmulator) -> List[Tuple[List[Tuple[int, int]], int, int]]:
    """((slot, mask) pairs, rate, byte count) of each FIFO play the kit accepted."""
    return [(list(zip(r.slots, r.masks)), r.fields["rate"], r.fields["byte_count"])
            for r in emu.model.output_requests if r.command == OUTPUT_PLAY and r.output_type == FIFO_PLAYBACK]


def pcm16(samples: Sequence[int]) -> bytes:
    """The FIFO data of 16-bit samples: big-endian, as the kit takes them."""
    return b"".join(struct.pack(">h", s) for s in samples)


def run_with_kit_measured(emu: KitEmulator, lines: Sequence[str]) -> Tuple[str, int]:
    """Runs kitsh with these command lines like run_with_kit: its standard
    output, and the most memory it held resident at any time, in bytes."""
    with tempfile.TemporaryFile("w+") as script, tempfile.TemporaryFile("w+") as out:
        script.write("".join(line + "\n" for line in lines))
        script.seek(0)
        proc = subprocess.Popen([kitsh_bin(), *kit_args(emu)], stdin=script, stdout=out, stderr=subprocess.DEVNULL)
        watchdog = threading.Timer(DEFAULT_TIMEOUT, proc.kill)
        watchdog.start()
        try:
            _, status, usage = os.wait4(proc.pid, 0)
        finally:
            watchdog.cancel()
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        return out.read(), usage.ru_maxrss * 1024


class FifoTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kitsh-fifo-")
        self.addCleanup(shutil.rmtree, self.dir)

    def wav(self, name: str, samples: Sequence[int], rate: int = 8000, channels: int = 1) -> str:
        """A 16-bit WAV file of interleaved `samples` (little-endian, as WAV stores them)."""
        path = os.path.join(self.dir, name)
        with wave.open(path, "wb") as out:
            out.setnchannels(channels)
            out.setsampwidth(2)
            out.setframerate(rate)
            out.writeframes(b"".join(struct.pack("<h", s) for s in samples))
        return path

    def hollow_wav(self, name: str, frames: int, rate: int) -> str:
        """A 16-bit mono WAV file whose header declares `frames` samples, all
        of them a hole in the file: no disk space, and zeros when read."""
        path = os.path.join(self.dir, name)
        data = 2 * frames
        with open(path, "wb") as out:
            out.write(b"RIFF" + struct.pack("<I", 36 + data) + b"WAVE"
                      + b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, 2 * rate, 2, 16)
                      + b"data" + struct.pack("<I", data))
            out.truncate(44 + data)
        return path

    def assert_only_info_requests(self, emu: KitEmulator):
        """Nothing reached the kit but kit-information requests."""
        self.assertEqual({r.cmd_id for r in emu.requests()}, {GET_DEVKIT_INFO})


class FifoDepthTest(FifoTest):
    def test_get_and_set(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, [
                "fifo get 0",
                "fifo set-depth 1 --depth 300",
                "fifo get-depth 1",
                "FIFO SET 0 --depth 65535",
                "fifo get 0",
            ])
            self.assertEqual(results(run), [("FIFO depth: 64\n\n", True), ("\n", True), ("FIFO depth: 300\n\n", True),
                                            ("\n", True), ("FIFO depth: 65535\n\n", True)])
            self.assertEqual(requests_of(emu, SET_FIFO_DEPTH), [bytes([1, 0x01, 0x2C]), bytes([0, 0xFF, 0xFF])])
            self.assertEqual(requests_of(emu, GET_FIFO_DEPTH), [bytes([0]), bytes([1]), bytes([0])])

    def test_bad_lines_send_nothing(self):
        with KitEmulator() as emu:
            run = run_with_kit(emu, ["fifo set 1", "fifo set 1 --depth 65536", "fifo get", "fifo get 256"])
            outputs = results(run)
            self.assertEqual([ok for _, ok in outputs], [False] * 4, run.stdout)
            self.assertIn("--depth is required", outputs[0][0])
            self.assertEqual(requests_of(emu, SET_FIFO_DEPTH) + requests_of(emu, GET_FIFO_DEPTH), [])

    def test_kit_refusal_fails_the_command(self):
        with KitEmulator() as emu:
            (output, ok), = results(run_with_kit(emu, ["fifo get 7"]))  # the kit has two slots
            self.assertFalse(ok)
            self.assertIn("Request error", output)


class FifoGroupTest(FifoTest):
    def test_group_help_lists_its_commands_in_order(self):
        with KitEmulator() as emu:
            (output, ok), = results(run_with_kit(emu, ["fifo"]))
            self.assertTrue(ok, output)
            self.assertIn("Fifo cmd group", output)
            words = [line.split()[0] for line in output.splitlines() if line.startswith("  ") and "FIFO" in line]
            self.assertEqual(words, ["get-depth,", "set-depth,", "play"])

    def test_without_a_kit_every_command_is_refused(self):
        path = self.wav("wave.wav", [1, 2])
        run = run_kitsh(f"fifo\nfifo get 0\nfifo set 0 --depth 1\nfifo play -w {path}\n")
        outputs = results(run)
        self.assertEqual([ok for _, ok in outputs], [False] * 4, run.stdout)
        for (output, _), name in zip(outputs, ["fifo", "fifo get-depth", "fifo set-depth", "fifo play"]):
            self.assertIn(f"ERROR: The command [{name}] requires a connected DevKit", output)

    def test_help_lists_fifo_after_register(self):
        run = run_kitsh("help\n")
        words = [line.split()[0] for line in run.stdout.splitlines() if line.startswith("  ") and line.split()]
        self.assertIn("fifo", words)
        self.assertLess(words.index("register"), words.index("fifo"))
        self.assertIn("fifo                        Fifo cmd group", run.stdout)


class FifoPlayTest(FifoTest):
    def test_small_file_is_written_then_played(self):
        path = self.wav("wave.wav", [16384, -16384, 32767])
        with KitEmulator() as emu:
            (output, ok), = results(run_with_kit(emu, [f"fifo play -w {path}"]))
            self.assertEqual((output, ok), ("\n", True))
            data = pcm16([16384, -16384, 32767])
            self.assertEqual(requests_of(emu, RAM_BUFFER_WRITE), [bytes([0, 0, 0, 0, 0, 6]) + data])
            self.assertEqual(requests_of(emu, OUTPUT_PLAY),
                             [bytes([0, 1, 0, 0x01, 2, 0, 0, 0, 8, 0, 0, 0, 6])])
            self.assertEqual(bytes(emu.model.ram_buffer), data)
            self.assertEqual(fifo_plays(emu), [([(0, 0x01)], 8, 6)])
            # The kit's description was asked for before the buffer was written.
            order = [r.cmd_id for r in emu.requests()]
            self.assertEqual(order[-3:], [GET_DEVKIT_INFO, RAM_BUFFER_WRITE, OUTPUT_PLAY])

    def test_larger_file_goes_in_segments_of_2048_bytes(self):
        samples = [(i * 37) % 65536 - 32768 for i in range(2049)]  # 4098 bytes
        path = self.wav("long.wav", samples, rate=1024000)
        with KitEmulator() as emu:
            (output, ok), = results(run_with_kit(emu, [f"fifo play -w {path} -s 1"]))
            self.assertTrue(ok, output)
            data = pcm16(samples)
            writes = requests_of(emu, RAM_BUFFER_WRITE)
            self.assertEqual([w[:6] for w in writes], [bytes([0, 0, 0x00, 0x00, 0x08, 0x00]),
                                                       bytes([0, 0, 0x08, 0x00, 0x08, 0x00]),
                                                       bytes([0, 0, 0x10, 0x00, 0x00, 0x02])])
            self.assertEqual(b"".join(w[6:] for w in writes), data)
            self.assertEqual(requests_of(emu, OUTPUT_PLAY),
                             [bytes([0, 1, 1, 0x01, 2, 0, 0, 0x04, 0x00, 0, 0, 0x10, 0x02])])

    def test_slots_and_channels_give_one_mask_for_every_slot(self):
        path = self.wav("wave.wav", [100])
        cases = [
            ("-c 0 2", [(0, 0x05)]),
            ("-c 1 1", [(0, 0x02)]),
            ("--channels 3", [(0, 0x08)]),
            ("-s 0 1", [(0, 0x01), (1, 0x01)]),
            ("--slotIDs 1 -c 0 1 2 3", [(1, 0x0F)]),
        ]
        with KitEmulator() as emu:
            run = run_with_kit(emu, [f"fifo play -w {path} {options}" for options, _ in cases])
            self.assertEqual([ok for _, ok in results(run)], [True] * len(cases), run.stdout)
            self.assertEqual([targets for targets, _, _ in fifo_plays(emu)], [targets for _, targets in cases])
            # Every line writes its data from offset 0 again.
            self.assertEqual(requests_of(emu, RAM_BUFFER_WRITE), [bytes([0, 0, 0, 0, 0, 2, 0, 100])] * len(cases))

    def test_stereo_file_plays_its_first_channel(self):
        path = self.wav("stereo.wav", [1000, -1, 2000, -2], rate=16000, channels=2)
        with KitEmulator() as emu:
            (output, ok), = results(run_with_kit(emu, [f"fifo play -w {path}"]))
            self.assertTrue(ok, output)
            self.assertEqual(requests_of(emu, RAM_BUFFER_WRITE), [bytes([0, 0, 0, 0, 0, 4]) + pcm16([1000, 2000])])
            self.assertEqual(fifo_plays(emu), [([(0, 0x01)], 16, 4)])

    def test_waveform_larger_than_the_ram_buffer_is_refused_before_writing(self):
        too_big = self.wav("big.wav", [1] * 600)    # 1200 bytes
        exact = self.wav("exact.wav", [1] * 512)    # 1024 bytes
        with KitEmulator() as emu:
            emu.model.configure({"ram_buffer_size": 1024})
            run = run_with_kit(emu, [f"fifo play -w {too_big}", f"fifo play -w {exact}"])
            (refused, refused_ok), (accepted, accepted_ok) = results(run)
            self.assertFalse(refused_ok)
            self.assertIn(BUFFER_TOO_SMALL, refused)
            self.assertTrue(accepted_ok, accepted)
            self.assertEqual(len(requests_of(emu, RAM_BUFFER_WRITE)), 1)  # the accepted line's only segment
            self.assertEqual(fifo_plays(emu), [([(0, 0x01)], 8, 1024)])
            # Connection, then one description per play line.
            self.assertEqual(len(requests_of(emu, GET_DEVKIT_INFO)), 3)

    def test_long_file_is_refused_from_its_header_before_it_is_decoded(self):
        minute = 60 * 1024000
        long = self.hollow_wav("minute.wav", minute, rate=1024000)
        small = self.wav("small.wav", [1] * 512)
        with KitEmulator() as emu:
            refused, refused_peak = run_with_kit_measured(emu, [f"fifo play -w {long}"])
            (output, ok), = results(refused)
            self.assertFalse(ok)
            self.assertIn(BUFFER_TOO_SMALL, output)
            self.assert_only_info_requests(emu)

            played, played_peak = run_with_kit_measured(emu, [f"fifo play -w {small}"])
            self.assertEqual([ok for _, ok in results(played)], [True], played)
            self.assertEqual(fifo_plays(emu), [([(0, 0x01)], 8, 1024)])
        # Decoded, the minute's samples alone would take 8 bytes each; the
        # refusal costs what playing a small file does, give or take an
        # eighth of that.
        self.assertLess(refused_peak, played_peak + minute, (refused_peak, played_peak))

    def test_kit_without_a_buffer_size_refuses_every_waveform_with_samples(self):
        path = self.wav("one.wav", [1])
        with KitEmulator() as emu:
            emu.model.configure({"info_version": 6})  # its description has no RAM buffer size
            (output, ok), = results(run_with_kit(emu, [f"fifo play -w {path}"]))
            self.assertFalse(ok)
            self.assertIn(BUFFER_TOO_SMALL, output)
            self.assert_only_info_requests(emu)

    def test_bad_channel_is_refused_before_any_request(self):
        path = self.wav("wave.wav", [1, 2, 3])
        with KitEmulator() as emu:
            run = run_with_kit(emu, [f"fifo play -w {path} -c 0 4", f"fifo play -w {path} -c 255"])
            outputs = results(run)
            self.assertEqual([ok for _, ok in outputs], [False, False], run.stdout)
            for output, _ in outputs:
                self.assertIn(BAD_CHANNEL, output)
            self.assertEqual(len(emu.requests()), 1)  # the connection's description only
            self.assert_only_info_requests(emu)

    def test_file_errors_end_the_command_before_any_request(self):
        rate = self.wav("cd.wav", [1, 2], rate=44100)
        text = os.path.join(self.dir, "notes.wav")
        with open(text, "w") as out:
            out.write("not a sound\n")
        with KitEmulator() as emu:
            run = run_with_kit(emu, [
                f"fifo play -w {rate}",
                "fifo play",
                f"fifo play -w {text}",
                f"fifo play -w {os.path.join(self.dir, 'absent.wav')}",
                "fifo play -w",
                f"fifo play -w {rate} -c x",
            ])
            outputs = results(run)
            self.assertEqual([ok for _, ok in outputs], [False] * 6, run.stdout)
            self.assertIn("Unsupported sample rate. Current is: 44100. \nSee datasheet for supported sample rates.",
                          outputs[0][0])
            self.assertIn("Cannot load the wave file []", outputs[1][0])
            self.assertIn(f"Cannot load the wave file [{text}]", outputs[2][0])
            self.assertIn("ERROR: ", outputs[2][0].split("Cannot load")[0])
            self.assertIn("File does not exist", outputs[3][0])
            self.assert_only_info_requests(emu)
            self.assertEqual(len(emu.requests()), 1)

    def test_kit_refusal_of_a_segment_stops_before_playing(self):
        path = self.wav("long.wav", [5] * 3000)  # three segments
        with KitEmulator() as emu:
            emu.set_answer_once(RAM_BUFFER_WRITE)
            emu.set_answer_once(RAM_BUFFER_WRITE, status=3)
            (output, ok), = results(run_with_kit(emu, [f"fifo play -w {path}"]))
            self.assertFalse(ok)
            self.assertIn("Request error", output)
            self.assertEqual(len(requests_of(emu, RAM_BUFFER_WRITE)), 2)
            self.assertEqual(requests_of(emu, OUTPUT_PLAY), [])


if __name__ == "__main__":
    unittest.main()
