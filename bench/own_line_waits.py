#!/usr/bin/env python3
"""How long kitsh's own lines wait behind a job that floods its output.

A `shell` line leaves a job running that writes lines of 131071 bytes
without end (printed in blocks of 65537 and 65535 bytes); kitsh's output is
read at about 400 KB/s (4 KiB, then 10 ms). For each two of kitsh's own lines
in a row, from the first command after the job has got going to the end of
the script, this counts the job's bytes printed between them: no line should
wait for more than one block of the job's (65537 bytes).

  bench/own_line_waits.py [--kitsh build/kitsh] [--runs 3] [records|lines]

records: `dk connect` to the kit emulator, `log-level debug`, then `dk info`
15 times: log records from the command's thread and the link's.
lines: `shell echo K1` ... `shell echo K12`: lines written in pieces, each
followed by a flush.
"""
import argparse
import collections
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EMULATOR = os.path.join(ROOT, 'tests', 'support', 'kit_emulator.py')
BLOCK = 65537
JOB = "shell 'yes $(head -c 131070 /dev/zero | tr \"\\0\" z) &'"


def script(kind, port):
    if kind == 'records':
        commands = [f'dk connect -t 127.0.0.1 -p {port}', 'log-level debug'] + ['dk info'] * 15
    else:
        commands = [f'shell echo K{i}' for i in range(1, 13)]
    return '\n'.join([JOB, 'shell sleep 0.5'] + commands) + '\n'


def run(kitsh, kind):
    """The (job bytes, own line before, own line) of each gap measured."""
    emulator = subprocess.Popen([sys.executable, EMULATOR, '--tcp', '--port', '0'],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        port = int(emulator.stdout.readline().split()[1])
        with tempfile.NamedTemporaryFile('w', suffix='.kitsh', delete=False) as file:
            file.write(script(kind, port))
        output = subprocess.Popen([kitsh, '-d', '-f', file.name], stdout=subprocess.PIPE)
        gaps, measuring, rest, job, previous = [], False, b'', 0, None
        while chunk := os.read(output.stdout.fileno(), 4096):
            *lines, rest = (rest + chunk).split(b'\n')
            for line in lines:
                if line and set(line) == {ord('z')}:
                    job += len(line) + 1
                    continue
                # From the first command after the job's start to the
                # script's end: kitsh is idle during `shell sleep`, and
                # prints what waits in the job's pipe at its end.
                if line.startswith(b'Script CMD [3]'):
                    measuring = True
                elif line.startswith(b'End of script'):
                    measuring = False
                if measuring and previous is not None:
                    gaps.append((job, previous, line))
                previous, job = line, 0
            time.sleep(0.01)
        output.wait()
        os.unlink(file.name)
        return gaps
    finally:
        emulator.stdin.close()
        emulator.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('kind', choices=['records', 'lines'])
    parser.add_argument('--kitsh', default=os.path.join(ROOT, 'build', 'kitsh'))
    parser.add_argument('--runs', type=int, default=3)
    args = parser.parse_args()
    blocks = collections.Counter()
    for number in range(args.runs):
        gaps = run(args.kitsh, args.kind)
        over = sorted((gap for gap in gaps if gap[0] > BLOCK), reverse=True)
        print(f'run {number}: {len(gaps)} gaps, {len(over)} of more than one block')
        for size, before, line in over[:5]:
            print(f'  {size:>7} bytes between {before[:50]!r} and {line[:50]!r}')
        blocks.update(-(-gap[0] // BLOCK) for gap in gaps)
    print('gaps by the blocks they hold:', ', '.join(f'{n}: {count}' for n, count in sorted(blocks.items())))


if __name__ == '__main__':
    main()
