#!/usr/bin/env python3
"""The judge of sound captures against made-up captures: what a sound
server's underrun, a recorder that fell behind, a player that loses or
repeats a buffer and a player that plays wrong bytes each leave behind."""
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from capture_pieces import Capture, judge, longest_silence, span  # noqa: E402

RATE, FRAME = 44100, 4
PIECE = RATE // 100 * FRAME
SECOND = RATE * FRAME


class Seen:
    """What a Capture learns on the side, given by the case: where the
    server logged underruns, and where (and by how much) the capture fell
    behind the clock."""

    frame = FRAME

    def __init__(self, underruns=(), fell_behind=None):
        self.underruns, self.fell_behind = list(underruns), fell_behind

    def underrun_near(self, first, last):
        return any(first - SECOND <= at <= last + SECOND for at in self.underruns)

    def behind(self, first, last):
        if self.fell_behind and first - SECOND <= self.fell_behind[0] <= last + SECOND:
            return self.fell_behind[1]
        return 0


def noise(n, seed):
    r = random.Random(seed)
    return bytes(r.getrandbits(8) for _ in range(n))


played = noise(SECOND, 1)  # one second of white noise
quiet = bytes(SECOND // 2)
cut = 10 * PIECE + 123  # inside the eleventh piece
buffer = 4096

cases = [
    # name, captured, what the capture saw, passes
    ("the whole sound between silences", quiet + played + quiet, Seen(), True),
    ("silence put in, the server told of an underrun there",
     quiet + played[:cut] + bytes(8000) + played[cut:] + quiet, Seen(underruns=[len(quiet) + cut + 8000]), True),
    ("silence put in, no underrun told",
     quiet + played[:cut] + bytes(8000) + played[cut:] + quiet, Seen(), False),
    ("silence put in, an underrun told far away",
     quiet + played[:cut] + bytes(8000) + played[cut:] + quiet, Seen(underruns=[5 * SECOND]), False),
    ("a buffer lost, the capture kept time",
     quiet + played[:cut] + played[cut + buffer:] + quiet, Seen(), False),
    ("a buffer lost where the capture fell behind by as much",
     quiet + played[:cut] + played[cut + buffer:] + quiet, Seen(fell_behind=(len(quiet) + cut, buffer)), True),
    ("a buffer lost where the capture fell behind by less",
     quiet + played[:cut] + played[cut + buffer:] + quiet, Seen(fell_behind=(len(quiet) + cut, buffer // 2)), False),
    ("a buffer played twice, whatever the server told",
     quiet + played[:cut] + played[cut - buffer:cut] + played[cut:] + quiet,
     Seen(underruns=[len(quiet) + cut], fell_behind=(len(quiet) + cut, buffer)), False),
    ("wrong bytes in one piece, whatever the server told",
     quiet + played[:cut] + noise(500, 2) + played[cut + 500:] + quiet,
     Seen(underruns=[len(quiet) + cut], fell_behind=(len(quiet) + cut, 500)), False),
    ("the end lost, the capture kept time", quiet + played[:-3 * PIECE] + quiet, Seen(), False),
    ("the start lost, the capture kept time", quiet + played[3 * PIECE:] + quiet, Seen(), False),
    ("silence put in twice within one piece, the server told of both",
     quiet + played[:cut] + bytes(4320) + played[cut:cut + 972] + bytes(1256) + played[cut + 972:] + quiet,
     Seen(underruns=[len(quiet) + cut, len(quiet) + cut + 5300]), True),
    ("silence put in at the start, the server told",
     quiet + played[:100] + bytes(3000) + played[100:] + quiet, Seen(underruns=[len(quiet)]), True),
    ("nothing captured", quiet + quiet, Seen(underruns=[0]), False),
]
slack = 2 * PIECE
stopped = [
    # name, captured, stop_slack, passes
    ("the last milliseconds dropped by the stop", quiet + played[:-PIECE // 2] + quiet, slack, True),
    ("more than the stop may drop", quiet + played[:-3 * PIECE] + quiet, slack, False),
    ("the end cut, then sound that was not played", quiet + played[:-PIECE // 2] + noise(PIECE, 3), slack, False),
    ("the last milliseconds dropped, no slack given", quiet + played[:-PIECE // 2] + quiet, 0, False),
    ("a few milliseconds lost inside the sound", quiet + played[:cut] + played[cut + 100:] + quiet, slack, False),
]

failures = 0
for name, captured, seen, passes in cases:
    verdict = judge(played, captured, PIECE, seen)
    if verdict.passed != passes:
        failures += 1
        print(f"FAIL: {name}: {'passed' if verdict.passed else 'failed'}\n{verdict.report()}")
    else:
        print(f"ok: {name}: {verdict.report().splitlines()[0]}")

for name, captured, stop_slack, passes in stopped:
    verdict = judge(played, captured, PIECE, Seen(), stop_slack=stop_slack)
    if verdict.passed != passes:
        failures += 1
        print(f"FAIL: {name}: {'passed' if verdict.passed else 'failed'}\n{verdict.report()}")
    else:
        print(f"ok: {name}: {verdict.report().splitlines()[0]}")

# How long the sound stands in a capture, and its longest silence: a
# stretch of silence lengthens it by as much, sound lost shortens it. It is
# reckoned from the first and last pieces found: silence that splits the
# very first or last piece leaves it as it was, and only the judge sees it.
spans = [
    # name, captured, span, longest silence
    ("as it was played", quiet + played + quiet, len(played), 0),
    ("silence put in twice", quiet + played[:cut] + bytes(8000) + played[cut:cut + 5000] + bytes(3000) +
     played[cut + 5000:] + quiet, len(played) + 11000, 8000),
    ("its first piece split by silence", quiet + played[:100] + bytes(3000) + played[100:] + quiet,
     len(played), 3000),
    ("its last piece split by silence", quiet + played[:-100] + bytes(3000) + played[-100:] + quiet,
     len(played), 3000),
    ("a buffer lost", quiet + played[:cut] + played[cut + buffer:] + quiet, len(played) - buffer, 0),
]
for name, captured, length, silence in spans:
    got = span(played, captured, PIECE, SECOND // 4)
    longest = longest_silence(judge(played, captured, PIECE, Seen(underruns=[len(quiet)])))
    if got != length or longest != silence:
        failures += 1
        print(f"FAIL: {name}: it stands over {got} bytes (not {length}), its longest silence {longest} ({silence})")
    else:
        print(f"ok: {name}: over {got} bytes")
if span(played, quiet + quiet, PIECE, SECOND // 4) is not None:
    failures += 1
    print("FAIL: a sound found in silence")

# A part of a longer capture: what the capture saw is looked up at the
# part's place in it.
before = noise(3 * SECOND, 4)
captured = before + quiet + played[:cut] + bytes(8000) + played[cut:] + quiet
where = len(before) + len(quiet) + cut + 8000
if not judge(played, captured[len(before):], PIECE, Seen(underruns=[where]), base=len(before)).passed:
    failures += 1
    print("FAIL: an underrun told at the part's place in the capture was not found")
if judge(played, captured[len(before):], PIECE, Seen(underruns=[where - len(before)]), base=len(before)).passed:
    failures += 1
    print("FAIL: an underrun told elsewhere in the capture was taken for the part's")

# Without what the capture saw, nothing missing is forgiven.
if judge(played, quiet + played[:cut] + bytes(8000) + played[cut:], PIECE).passed:
    failures += 1
    print("FAIL: a gap was forgiven without a capture to tell why")

# A capture that fell behind: the least lag after, less the least lag
# before; a late read that catches up is no loss.
capture = Capture("/dev/null", "none", RATE, 2)
t, total, owed = 0.0, 0, 0
for step in range(200):  # 20 ms reads for four seconds
    t += 0.02
    owed += int(0.02 * SECOND)
    if 120 <= step < 130:
        continue  # the recorder stalls for 200 ms ...
    if step == 130:
        owed -= 8000  # ... and the server drops 8000 bytes meanwhile
    total, owed = total + owed, 0
    capture.reads.append((t + (0.1 if step == 50 else 0.0), total))  # one read 100 ms late
where_late = capture.reads[50][1]
where_lost = capture.reads[120][1]  # the first read after the stall
if capture.behind(where_late - 100, where_late + 100) > FRAME:
    failures += 1
    print(f"FAIL: a late read counted as lost time: {capture.behind(where_late - 100, where_late + 100)}")
if abs(capture.behind(where_lost - 100, where_lost + 100) - 8000) > FRAME:
    failures += 1
    print(f"FAIL: 8000 bytes lost counted as {capture.behind(where_lost - 100, where_lost + 100)}")

# What a capture saw, written down by a recorder run from a shell and read
# back by its judge, tells the same.
capture.underruns = [where_lost]
with tempfile.TemporaryDirectory() as scratch:
    seen = os.path.join(scratch, "seen.json")
    capture.save(seen)
    again = Capture.load(seen, os.path.join(scratch, "capture.raw"))
    if (again.behind(where_lost - 100, where_lost + 100) != capture.behind(where_lost - 100, where_lost + 100)
            or not again.underrun_near(where_lost, where_lost) or again.frame != FRAME):
        failures += 1
        print("FAIL: a capture read back tells otherwise than the one written down")

sys.exit(1 if failures else 0)
