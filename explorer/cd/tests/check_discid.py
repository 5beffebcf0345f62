#!/usr/bin/python3
"""The explorer's disc ids against libdiscid's freedb ids.

Contiguous all-audio tables of contents (each track ends where the next
begins, the last at the lead-out) give the same id both ways as long as the
first track starts on a whole second: ours sums the track lengths, libdiscid
takes the lead-out minus the first start.
Usage: check_discid.py <cddb_discid program>
"""
import random
import subprocess
import sys

import libdiscid

rng = random.Random(20261215)
discs = []
for n in range(400):
    count = rng.choice([1, 2, 3, 9, 12, 17, 25, 40, 99]) if n % 4 else rng.randint(1, 99)
    first = 150 + 75 * rng.choice([0, 0, 0, 1, 4, 30])
    starts = [first]
    longest = min(90000, (400000 - first) // count)  # within what libdiscid takes
    for _ in range(count):
        # Tracks from 4 seconds to 20 minutes, any frame count.
        starts.append(starts[-1] + rng.randint(300, longest))
    discs.append(starts)

lines = []
for starts in discs:
    tracks = [f"{a}:{b - a}:a" for a, b in zip(starts, starts[1:])]
    lines.append(" ".join(tracks))
out = subprocess.run([sys.argv[1]], input="\n".join(lines) + "\n", capture_output=True, text=True,
                     check=True).stdout.split()

bad = 0
for starts, ours in zip(discs, out):
    expected = libdiscid.put(1, len(starts) - 1, starts[-1], starts[:-1]).freedb_id.upper()
    if ours != expected:
        bad += 1
        print(f"offsets {starts}: ours {ours}, libdiscid {expected}")
print(f"{len(discs) - bad} of {len(discs)} disc ids agree with libdiscid")
sys.exit(1 if bad or len(out) != len(discs) else 0)
