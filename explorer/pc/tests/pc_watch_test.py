#!/usr/bin/env python3
"""The real Dovrel.exe plays a WAV file of noise while a file in the PC
folder its list shows keeps growing, as a download, a recording or a log
grows: 1000 bytes every 20 ms for 6 s. All along the window must answer
within a second, and the list show the file's size as it grows; once the
writes stop, the list must show the file's last size; and the sound must
go on: the sound server's null sink, captured here, must hold the noise
byte for byte and in order (a gap forgiven only where the sound server
itself ran dry or the capture fell behind), and no longer than the noise
lasts, give or take half a second. A list that waited for the change
notices to stop kept the window from answering, and from giving the sound
device its next buffers, for as long as the writes went on.

Arguments: the wine runner, pc_watch_probe.exe, Dovrel.exe, a scratch
folder."""
import os
import shutil
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pc_probe import Failures, Probe, arguments, start, win_path  # noqa: E402
from capture_pieces import Capture, default_monitor, judge_capture, noise, wait_heard  # noqa: E402

runner, probe, dovrel, scratch = arguments("dovrel_pc_watch_test")
RATE, FRAME = 44100, 4
piece = RATE // 100 * FRAME  # the pieces the capture is judged by: 10 ms
WRITE_SECONDS, WRITE_EVERY, WRITE_BYTES = 6.0, 0.020, 1000
ANSWER_MS = 1000      # the longest the window may take to answer
FRESH_MS = 2000       # after the last write, the list shows the last size within this
SLACK_SECONDS = 0.5   # the sound may last this much longer in the capture than it is

shutil.rmtree(scratch, ignore_errors=True)
# The PC list shows the folder of the file played from the command line.
watched, player = (os.path.join(scratch, name) for name in ("watched", "player"))
for folder in (watched, player):
    os.makedirs(folder)
fail = Failures()


# 12 s of noise at 44.1 kHz; the player plays such a file as it is.
wav = os.path.join(watched, "noise.wav")
played = noise(wav, 12, RATE)

# A file or two more in the folder; the list opens on it in any case.
for name in ("a.txt", "b.txt"):
    with open(os.path.join(watched, name), "wb") as f:
        f.write(b"x" * 100)
ini = os.path.join(os.path.dirname(dovrel), "Dovrel.ini")
with open(ini, "wb") as f:
    f.write(("[Main]\r\nCardNum=4\r\nShellListView.Path=%s\\\r\n" % win_path(watched)).encode("cp932"))

env = dict(os.environ, LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8", BRINDLE_PLAYER_DIR=player)
pc_probe = Probe(runner, probe, env)
probe_run = pc_probe.run


def size_text(size):
    return "{:,} KB".format((size + 1023) // 1024)


growing = os.path.join(watched, "growing.log")
written = 0


def write():
    """Appends to the file as a download does, for WRITE_SECONDS."""
    global written
    with open(growing, "ab") as f:
        end = time.monotonic() + WRITE_SECONDS
        while time.monotonic() < end:
            f.write(b"w" * WRITE_BYTES)
            f.flush()
            written += WRITE_BYTES
            time.sleep(WRITE_EVERY)


capture_path = os.path.join(scratch, "capture.raw")
proc = None
with Capture(capture_path, default_monitor(), RATE, 2) as recording:
    try:
        proc = start(runner, dovrel, [win_path(wav)], env)
        # The noise has begun: a piece of its second second captured. Any
        # 10 ms piece of it will do: one stretch looked for whole may hold a
        # gap where the sound server ran dry, and never be heard so.
        if not wait_heard(played, recording, piece, range(RATE * FRAME, 2 * RATE * FRAME, piece), 90):
            fail("no sound within 90 s")
        else:
            writer = threading.Thread(target=write)
            writer.start()
            code, said = probe_run("watch", "growing.log", str(WRITE_SECONDS), str(ANSWER_MS))
            writer.join()
            print("while the file grew:", said)
            if code != 0:
                fail("the window did not answer within %d ms while the file grew: %s" % (ANSWER_MS, said))
            elif int(said.rsplit(";", 1)[1].split()[0]) < 5:
                fail("the list did not follow the file as it grew: " + said)
            code, said = probe_run("size", "growing.log", size_text(written), str(FRESH_MS))
            print("after the last write (%d bytes): %s" % (written, said))
            if code != 0:
                fail("the list did not show the file's last size, %s: %s" % (size_text(written), said))
            # The noise's end heard, and half a second more.
            ending = played[-RATE * FRAME // 2:-RATE * FRAME // 10]
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and ending not in recording.data():
                time.sleep(0.2)
            recording.take_more(0.5)
    finally:
        if proc:
            pc_probe.end(proc, fail)
        os.remove(ini)

captured, verdict = judge_capture(played, recording, piece, "noise")
if not verdict.passed:
    fail("the noise was not heard as it is")
# The noise in the capture, from its first piece to its last: a player that
# ran dry while the window did not answer stretches it with silence, which
# the sound server's log may excuse piece by piece.
pad = 6 * piece  # the 50 ms of silence at the end, and a little more
first = captured.find(played[:piece])
last = captured.rfind(played[-pad - piece:-pad])
if first >= 0 and last > first:
    heard = (last + piece - first) / (RATE * FRAME)
    lasts = (len(played) - pad) / (RATE * FRAME)
    print("the noise lasts %.2f s, heard over %.2f s" % (lasts, heard))
    if heard > lasts + SLACK_SECONDS:
        fail("the noise was heard over %.2f s, %.2f s longer than it lasts" % (heard, heard - lasts))
else:
    fail("the noise's first or last piece is not in the capture")

if fail:
    sys.exit("pc_watch_test: %d failure(s)" % len(fail))
print("pc_watch_test: all passed")
