#!/usr/bin/env python3
"""The real Dovrel.exe plays a WAV file of noise from a folder that also
holds 4,999 MP3 files, and its user selects them all in the PC list as
users do: a click on the first row and Shift+End, and a few more clicks and
keys that change the selection, ending with the first row and Shift+End
again. All along the window must answer within a second, and the sound must
go on: the sound server's null sink, captured here, must hold the noise byte
for byte and in order (a gap forgiven only where the sound server itself ran
dry or the capture fell behind), with no silence of a quarter second in it,
and no longer than the noise lasts, give or take a second. Then the list
built from the selection must play on as before: after the noise, the first
MP3 file, as the second of 5,000 entries, and the next ones in the list's
order. A list that looked into every selected file, and sized each, on the
window's thread kept the window from answering, and the sound device from
its next buffers, for most of a minute at each such click.

Arguments: the wine runner, selection_probe.exe, Dovrel.exe, a scratch
folder (the MP3 files made there are kept for the next run)."""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "harness"))
from capture_pieces import (Capture, default_monitor, judge_capture, longest_silence, noise, span,  # noqa: E402
                            wait_heard)
from program_folder import test_folder  # noqa: E402
from wine_programs import Probe, start, win_path  # noqa: E402

runner, probe, dovrel, scratch = (os.path.abspath(a) for a in sys.argv[1:5])
dovrel = os.path.join(test_folder(os.path.dirname(dovrel), "dovrel_big_selection_test"), os.path.basename(dovrel))
RATE, FRAME = 44100, 4
SONGS = 4999          # with the noise, 5,000 rows
# The longest the window may take to answer. Selecting 5,000 rows keeps the
# list view itself busy for a few hundred ms under wine.
ANSWER_MS = 1000
NOISE_SECONDS = 20    # long enough for the clicks, on a loaded machine too
# The sound server here runs dry now and then for a few ms, wherever the
# sound comes from: over the noise, the capture may hold this much silence
# more than it, but no silence this long in one piece. A player whose window
# did not answer for longer than its buffers last leaves one.
SLACK_SECONDS = 1.0
LONGEST_SILENCE_SECONDS = 0.25

failures = []


def fail(text):
    print("FAIL:", text)
    failures.append(text)


def song(i):
    return "s%05d.mp3" % i


# The songs: one MP3 file made by lame, under 4,999 names (hard links), made
# once; long enough that the second song has not begun when the test stops
# the first. The noise sorts before them: the first row.
songs = os.path.join(scratch, "songs")
os.makedirs(songs, exist_ok=True)
source = os.path.join(scratch, "song-60s.mp3")
if not os.path.exists(source):
    tone = os.path.join(scratch, "tone.wav")
    subprocess.run(["sox", "-D", "-n", "-r", str(RATE), "-c", "2", "-b", "16", tone, "synth", "60", "sine", "440",
                    "vol", "0.3"], check=True)
    subprocess.run(["lame", "--quiet", "-b", "64", tone, source + ".part"], check=True)
    os.replace(source + ".part", source)
    os.remove(tone)
inode = os.stat(source).st_ino
for i in range(1, SONGS + 1):
    name = os.path.join(songs, song(i))
    if os.path.exists(name) and os.stat(name).st_ino == inode:
        continue
    if os.path.exists(name):
        os.remove(name)
    os.link(source, name)
for leftover in set(os.listdir(songs)) - {song(i) for i in range(1, SONGS + 1)} - {"noise.wav"}:
    os.remove(os.path.join(songs, leftover))

# The noise at 44.1 kHz; the player plays such a file as it is.
wav = os.path.join(songs, "noise.wav")
played = noise(wav, NOISE_SECONDS, RATE)
rows = SONGS + 1

player = os.path.join(scratch, "player")
shutil.rmtree(player, ignore_errors=True)
os.makedirs(player)
ini = os.path.join(os.path.dirname(dovrel), "Dovrel.ini")
with open(ini, "wb") as f:
    f.write(("[Main]\r\nCardNum=4\r\nShellListView.Path=%s\\\r\n" % win_path(songs)).encode("cp932"))

env = dict(os.environ, LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8", BRINDLE_PLAYER_DIR=player)


selection_probe = Probe(runner, probe, env, timeout=600)
probe_run = selection_probe.run


piece = RATE // 100 * FRAME  # 10 ms
second = RATE * FRAME

capture_path = os.path.join(scratch, "capture.raw")
proc = None
with Capture(capture_path, default_monitor(), RATE, 2) as recording:
    try:
        proc = start(runner, dovrel, [win_path(wav)], env)
        # The noise has begun: a piece of its second second captured (one
        # piece alone may be split where the sound server ran dry).
        if not wait_heard(played, recording, piece, range(second, 2 * second, piece), 120):
            fail("no sound within 120 s")
        else:
            code, said = probe_run("select", str(rows), str(ANSWER_MS))
            print(said)
            if code != 0:
                fail("the selection did not change, or the window did not answer within %d ms" % ANSWER_MS)
            # After the noise, the list built from the last selection goes on
            # with its second entry, the first song.
            code, said = probe_run("title", "[2-%d] %s" % (rows, song(1)), str(NOISE_SECONDS + 60))
            print("after the noise:", said)
            if code != 0:
                fail("the first song did not follow the noise as entry 2 of %d: %s" % (rows, said))
            else:
                # The next entries in the list's order.
                probe_run("click", "[]")
                for entry in (3, 4):
                    probe_run("click", ">|")
                    code, said = probe_run("title", "[%d-%d] %s" % (entry, rows, song(entry - 1)), "30")
                    print("next:", said)
                    if code != 0:
                        fail("entry %d is not the song %s: %s" % (entry, song(entry - 1), said))
            recording.take_more(0.5)
    finally:
        if proc:
            selection_probe.end(proc, fail, 60)
        os.remove(ini)

captured, verdict = judge_capture(played, recording, piece, "noise")
if not verdict.passed:
    fail("the noise was not heard as it is")
longest = longest_silence(verdict) / second
print("the longest silence put in: %.3f s" % longest)
if longest > LONGEST_SILENCE_SECONDS:
    fail("the noise stopped for %.2f s" % longest)
# The noise in the capture, from its first piece to its last: a player that
# ran dry while the window did not answer stretches it with silence, which
# the sound server's log may excuse piece by piece.
noise = played[:-6 * piece]  # without the 50 ms of silence at its end
heard = span(noise, captured, piece, second)
if heard is None:
    fail("the noise's first or last second is not in the capture")
else:
    print("the noise lasts %.2f s, heard over %.2f s" % (len(noise) / second, heard / second))
    if heard > len(noise) + SLACK_SECONDS * second:
        fail("the noise was heard over %.2f s, %.2f s longer than it lasts" % (heard / second,
                                                                                (heard - len(noise)) / second))

if failures:
    sys.exit("big_selection_test: %d failure(s)" % len(failures))
print("big_selection_test: all passed")
