#!/usr/bin/env python3
"""The real Dovrel.exe under wine, as its users meet it: started with a play
list on its command line, it plays an MP3 file and then an 8-bit WAV file
through the sound server's null sink, whose monitor is captured here. The
capture must hold each file's tone for as long as mpg123 and sox decode it,
at their level, in play-list order. A second run plays a sine sweep and
clicks the skip-forward button: the sweep must jump by five seconds. A play
list of 100,000 lines must start as soon, once its box says that only the
first 10,000 were taken, and pass over entries that cannot play. Three
steps down of the volume in the first track of a list must hold in the
second, and after Play during it. A list of 9,500,000 lines naming no file
must show the window and its box at once, and keep it answering while its
entries are checked; one good entry followed by a million missing ones must
keep it answering when that entry ends.
Screenshots of the playing panel are kept for a look.

Arguments: the wine runner, player_remote.exe, Dovrel.exe, a scratch folder,
the screenshot folder."""
import array
import math
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "harness"))
from capture_pieces import Capture  # noqa: E402
from program_folder import test_folder  # noqa: E402
from wine_programs import ending  # noqa: E402

runner, remote, dovrel, scratch, shots = (os.path.abspath(a) for a in sys.argv[1:6])
# The program from a copy of its folder of this test's own: no settings of
# anyone else's.
dovrel = os.path.join(test_folder(os.path.dirname(dovrel), "dovrel_player_sound_test"), os.path.basename(dovrel))
RATE = 44100
WINDOW = RATE // 20  # 50 ms
# The media in a folder of their own: the explorer's file list shows it, and
# must not watch the captures grow.
media = os.path.join(scratch, "media")
captures = os.path.join(scratch, "captures")
for folder in (media, captures, shots):
    os.makedirs(folder, exist_ok=True)
failures = []


def fail(text):
    print("FAIL:", text)
    failures.append(text)


def run(*args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def win_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def measure(samples):
    """RMS and frequency (from zero crossings) of the left channel."""
    left = samples[0::2]
    if not left:
        return 0.0, 0.0
    rms = math.sqrt(sum(v * v for v in left) / len(left))
    crossings = sum(1 for a, b in zip(left, left[1:]) if (a < 0) != (b < 0))
    return rms, crossings * RATE / (2.0 * len(left))


def windows(raw):
    """(rms, frequency) of each whole 50 ms window of 16-bit stereo."""
    data = array.array("h")
    data.frombytes(raw[: len(raw) // (WINDOW * 4) * WINDOW * 4])
    return [measure(data[i:i + WINDOW * 2]) for i in range(0, len(data), WINDOW * 2)]


def full_at(ws, freq, tolerance, level):
    """Indices of the windows at `freq` heard whole (a window cut by a gap,
    when the sound server or the program runs late, is quieter)."""
    return [i for i, (rms, f) in enumerate(ws) if rms > 0.85 * level and abs(f - freq) < tolerance]


def span(ws, first, last):
    """Seconds of sound from window `first` to `last`, gaps of silence left
    out (a late machine delays sound, it does not lose it), and the median
    RMS of the sounding windows."""
    sounding = sorted(rms for rms, f in ws[first:last + 1] if rms > 300)
    return len(sounding) * WINDOW / RATE, (sounding[len(sounding) // 2] if sounding else 0.0)


def label(rms, f):
    if rms < 300:
        return "-"
    return "A" if abs(f - 440) < 60 else "B" if abs(f - 1000) < 100 else "?"


class Dovrel:
    """Dovrel with a file on its command line, its sound captured meanwhile;
    ended in every outcome."""

    def __init__(self, name, argument):
        self.capture = os.path.join(captures, name + ".raw")
        self.read, self.measured = 0, []
        sink = subprocess.run(["pactl", "get-default-sink"], capture_output=True, text=True).stdout.strip()
        self.parec = Capture(self.capture, sink + ".monitor", RATE, 2)
        self.parec.start()
        env = dict(os.environ, LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8",
                   BRINDLE_PLAYER_DIR=os.path.join(scratch, "player"))
        os.makedirs(env["BRINDLE_PLAYER_DIR"], exist_ok=True)
        try:
            # Its standard error passes through: the runner's word on a crash.
            self.proc = subprocess.Popen([runner, dovrel, argument], cwd=os.path.dirname(dovrel), env=env,
                                         stdout=subprocess.DEVNULL)
        except BaseException:
            self.parec.stop()
            raise

    def windows(self):
        """The capture's windows so far; each is measured once."""
        with open(self.capture, "rb") as f:
            f.seek(self.read)
            raw = f.read()
        whole = len(raw) // (WINDOW * 4) * WINDOW * 4
        self.read += whole
        self.measured += windows(raw[:whole])
        return self.measured

    def wait(self, done, seconds):
        end = time.time() + seconds
        while time.time() < end:
            if self.proc.poll() is not None:
                return False
            if done(self.windows()):
                return True
            time.sleep(0.5)
        return False

    def screenshot(self, name):
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Ravelin$"],
                             capture_output=True, text=True).stdout.split()
        target = ids[-1] if ids else "root"
        subprocess.run(["import", "-window", target, os.path.join(shots, name + ".png")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def remote(self, *args):
        return subprocess.run([runner, remote, *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True, timeout=120).returncode

    def said(self, *args):
        """What player_remote printed, or None when it failed."""
        done = subprocess.run([runner, remote, *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=300)
        return done.stdout.decode("utf-8", "replace").strip() if done.returncode == 0 else None

    def answering(self, seconds, limit_ms):
        """player_remote asking the window to answer, in the background."""
        return subprocess.Popen([runner, remote, "answers", str(seconds), str(limit_ms)], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)

    def peak_mb(self):
        """The largest resident size the program has had, in MB: the wine
        process of Dovrel.exe in this test's prefix."""
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    command = f.read()
                    # The program, not the runner that started it.
                    if b"Dovrel.exe" not in command or b"wine-run" in command:
                        continue
                with open("/proc/%s/environ" % pid, "rb") as f:
                    if ("WINEPREFIX=" + os.environ["WINEPREFIX"]).encode() not in f.read().split(b"\0"):
                        continue
                with open("/proc/%s/status" % pid) as f:
                    for line in f:
                        if line.startswith("VmHWM:"):
                            return int(line.split()[1]) / 1024
            except OSError:
                continue
        return None

    def cut_box(self, what):
        """The box of a play list cut at 10,000 entries, answered."""
        text = self.said("box", "120")
        if text is None:
            fail("%s: no box says the list was cut" % what)
        elif "10000" not in text:
            fail("%s: the box says %r" % (what, text))

    def close(self):
        try:
            if self.proc.poll() is None and self.remote("close", "30") != 0:
                fail("the program did not end when its window was closed")
            try:
                code = self.proc.wait(timeout=30)
                if code != 0:
                    fail("the program " + ending(code))
            except subprocess.TimeoutExpired:
                fail("the program did not end")
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            self.parec.take_more(0.3)
            self.parec.stop()


def labels(ws):
    return "".join(label(*w) for w in ws)


# ---- media and their decodings by the oracles
mp3 = os.path.join(media, "a-tone.mp3")
wav = os.path.join(media, "b-tone.wav")
sweep = os.path.join(media, "sweep.wav")
tone = os.path.join(captures, "a-tone.wav")
run("sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "3", "sine", "440", "vol", "0.5")
run("lame", "--quiet", "-b", "128", tone, mp3)
run("sox", "-n", "-r", "22050", "-c", "1", "-b", "8", "-e", "unsigned", wav, "synth", "2", "sine", "1000",
    "vol", "0.5")
run("sox", "-n", "-r", "44100", "-c", "2", "-b", "16", sweep, "synth", "12", "sine", "200-3200", "vol", "0.5")
with open(os.path.join(media, "list.m3u"), "wb") as f:
    f.write(b"a-tone.mp3\r\nb-tone.wav\r\n")
want_mp3 = windows(subprocess.run(["mpg123", "-q", "-s", mp3], capture_output=True).stdout)
want_wav = windows(subprocess.run(["sox", wav, "-t", "raw", "-r", "44100", "-b", "16", "-c", "2", "-e", "signed",
                                   "-"], capture_output=True).stdout)
mp3_level = max(rms for rms, f in want_mp3)
wav_level = max(rms for rms, f in want_wav)
a = full_at(want_mp3, 440, 60, mp3_level)
b = full_at(want_wav, 1000, 100, wav_level)
mp3_len, mp3_rms = span(want_mp3, a[0], a[-1])
wav_len, wav_rms = span(want_wav, b[0], b[-1])
print("oracles: mp3 %.2f s at %.0f, wav %.2f s at %.0f" % (mp3_len, mp3_rms, wav_len, wav_rms))

# ---- the play list: the MP3 file, then the WAV file
ini = os.path.join(os.path.dirname(dovrel), "Dovrel.ini")
had_ini = os.path.exists(ini)
d = Dovrel("list", win_path(os.path.join(media, "list.m3u")))
try:
    if not d.wait(lambda ws: labels(ws).count("A") >= 24, 90):
        fail("no MP3 sound within 90 s")
    d.screenshot("dovrel-playing-mp3")
    if not d.wait(lambda ws: labels(ws).count("B") >= 16, 30):
        fail("no WAV sound after the MP3")
    d.screenshot("dovrel-playing-wav")
    # The list has ended when the WAV's tone has been silent for 1.5 s.
    d.wait(lambda ws: "B" in labels(ws) and labels(ws).rstrip("-") != labels(ws) and
           len(labels(ws)) - len(labels(ws).rstrip("-")) >= 30, 30)
    d.screenshot("dovrel-list-ended")
finally:
    d.close()
got = d.windows()
seen = labels(got)
print("capture:", seen.strip("-"))
a = full_at(got, 440, 60, mp3_level)
b = full_at(got, 1000, 100, wav_level)
if not a or not b:
    fail("the capture misses a track")
    a, b = a or [0], b or [0]
ok_order = a[0] < b[0] and all(i < b[0] for i in a)


def widen(first, last, low, high):
    """The span grown over the sound around it, between `low` and `high`:
    windows cut by a gap at a track's start or end belong to it."""
    while first - 1 > low and got[first - 1][0] > 300:
        first -= 1
    while last + 1 < high and got[last + 1][0] > 300:
        last += 1
    return first, last


got_mp3_len, got_mp3_rms = span(got, *widen(a[0], a[-1], -1, b[0]))
got_wav_len, got_wav_rms = span(got, *widen(b[0], b[-1], a[-1], len(got)))
print("captured: mp3 %.2f s at %.0f, wav %.2f s at %.0f" % (got_mp3_len, got_mp3_rms, got_wav_len, got_wav_rms))
# A window cut by a gap counts whole: a late machine makes a track sound
# somewhat longer, never shorter.
for what, got_len, want_len in (("MP3", got_mp3_len, mp3_len), ("WAV", got_wav_len, wav_len)):
    if not want_len - 0.2 <= got_len <= want_len + 0.5:
        fail("the %s played %.2f s, its decoding holds %.2f s" % (what, got_len, want_len))
for what, got_rms, want_rms in (("MP3", got_mp3_rms, mp3_rms), ("WAV", got_wav_rms, wav_rms)):
    if got_rms <= 0 or abs(20 * math.log10(got_rms / want_rms)) > 1.0:
        fail("the %s's level is %.0f, its decoding's %.0f" % (what, got_rms, want_rms))
if not ok_order:
    fail("the MP3 did not play before the WAV")

# ---- a play list of 100,000 lines: the window and the first track come at
# once, and an entry that cannot play is passed over when its turn comes
long_list = os.path.join(media, "long.m3u")
with open(long_list, "wb") as f:
    f.write(b"a-tone.mp3\r\ngone.mp3\r\nnotes.wav\r\nb-tone.wav\r\n" + b"a-tone.mp3\r\n" * 99996)
with open(os.path.join(media, "notes.wav"), "wb") as f:
    f.write(b"not a wave file")
started = time.time()
d = Dovrel("long", win_path(long_list))
try:
    d.cut_box("a list of 100,000 lines")
    if not d.wait(lambda ws: labels(ws).count("A") >= 24, 90):
        fail("no first track within 90 s of starting with a list of 100,000 lines")
    print("long list: the first track sounded after %.1f s" % (time.time() - started))
    if not d.wait(lambda ws: labels(ws).count("B") >= 16, 30):
        fail("the WAV after a missing and a broken entry did not play")
    d.screenshot("dovrel-long-list")
finally:
    d.close()
seen = labels(d.windows()).strip("-")
# Sound from the part before can still be leaving the sink when this capture
# starts: what counts is that the WAV follows the list's first track.
if "A" not in seen or "B" not in seen[seen.index("A"):]:
    fail("the long list did not play the MP3 and then the WAV: " + seen)

# ---- the volume: three steps down in the first track of a list hold in
# the second, and after Play during it (each opens the wave output anew)
c_wav, d_wav = os.path.join(captures, "c-tone.wav"), os.path.join(media, "d-tone.wav")
run("sox", "-n", "-r", "44100", "-c", "2", "-b", "16", c_wav, "synth", "8", "sine", "440", "vol", "0.5")
run("lame", "--quiet", "-b", "128", c_wav, os.path.join(media, "c-tone.mp3"))
run("sox", "-n", "-r", "22050", "-c", "1", "-b", "8", "-e", "unsigned", d_wav, "synth", "6", "sine", "1000",
    "vol", "0.5")
with open(os.path.join(media, "volume.m3u"), "wb") as f:
    f.write(b"c-tone.mp3\r\nd-tone.wav\r\n")
STEPPED = 20 * math.log10(37911 / 65535)  # 65535 -> 54607 -> 45500 -> 37911
d = Dovrel("volume", win_path(os.path.join(media, "volume.m3u")))
try:
    if not d.wait(lambda ws: labels(ws).count("A") >= 10, 90):
        fail("no sound of the first track within 90 s")
    if d.remote("click", "-", "3") != 0:
        fail("the volume button was not found")
    stepped_at = len(d.windows())
    if not d.wait(lambda ws: labels(ws[stepped_at:]).count("B") >= 20, 60):
        fail("the second track did not play")
    if d.remote("click", ">") != 0:  # Play during playback: the track again from its start
        fail("the play button was not found")
    # More of it than it holds (6 s) once played again.
    d.wait(lambda ws: labels(ws[stepped_at:]).count("B") >= 140, 40)
finally:
    d.close()
got = d.windows()
print("volume capture:", labels(got).strip("-"))


def loud(ws, freq, tolerance):
    return [rms for rms, f in ws if rms > 300 and abs(f - freq) < tolerance]


def level(rms, want):
    """Whole windows in dB against the decoding's level: a window cut by a
    gap is quieter, so the upper quarter counts."""
    return 20 * math.log10(sorted(rms)[len(rms) * 3 // 4] / want) if rms else float("-inf")


c_rms = max(rms for rms, f in windows(subprocess.run(["mpg123", "-q", "-s", os.path.join(media, "c-tone.mp3")],
                                                    capture_output=True).stdout))
d_rms = max(rms for rms, f in windows(subprocess.run(["sox", d_wav, "-t", "raw", "-r", "44100", "-b", "16", "-c", "2",
                                                      "-e", "signed", "-"], capture_output=True).stdout))
first = loud(got[:stepped_at + 40], 440, 60)
second = loud(got[stepped_at:], 1000, 100)
before, after, then = level(first[:6], c_rms), level(first[-6:], c_rms), level(second, d_rms)
print("volume: first track %.2f dB, after the steps %.2f dB, second track %.2f dB over %.1f s (steps: %.2f dB)" %
      (before, after, then, len(second) * WINDOW / RATE, STEPPED))
if abs(before) > 1.0 or abs(after - STEPPED) > 1.0:
    fail("the steps did not take the first track from full to %.2f dB" % STEPPED)
if abs(then - STEPPED) > 1.0:
    fail("the second track is not at the volume set in the first: %.2f dB" % then)
if len(second) * WINDOW / RATE < 6.5:
    fail("the second track was not played again")

# ---- a list of 9,500,000 lines naming no file: the window and its box come
# at once, it answers while the entries are checked, and it stays small
huge_folder = os.path.join(media, "huge")
os.makedirs(huge_folder, exist_ok=True)
huge_list = os.path.join(huge_folder, "huge.m3u")
with open(huge_list, "wb") as f:
    f.write(b"x.mp3\n" * 9500000)
started = time.time()
d = Dovrel("huge", win_path(huge_list))
try:
    d.cut_box("a list of 9,500,000 lines")
    print("huge list: its box after %.1f s" % (time.time() - started))
    answers = d.said("answers", "6", "2000")
    print("huge list:", answers)
    if answers is None:
        fail("the window stopped answering while the list was checked")
    peak = d.peak_mb()
    print("huge list: the program's peak resident size %s MB" % peak)
    if peak is None or peak > 200:
        fail("the program grew to %s MB" % peak)
finally:
    d.close()
os.remove(huge_list)

# ---- a good entry, 5,000 missing ones, the next good entry and a million
# more missing: the window answers while the search after the first goes on
# over many turns of the window, and the search finds the second
gap_list = os.path.join(media, "gap.m3u")
with open(gap_list, "wb") as f:
    f.write(b"a-tone.mp3\r\n" + b"gone.mp3\r\n" * 5000 + b"b-tone.wav\r\n" + b"gone.mp3\r\n" * 1000000)
d = Dovrel("gap", win_path(gap_list))
try:
    d.cut_box("a list of a million missing entries")
    if not d.wait(lambda ws: labels(ws).count("A") >= 10, 90):
        fail("the good entry did not play")
    probe = d.answering(10, 2000)
    if not d.wait(lambda ws: re.search("A.*B{10}", labels(ws)) is not None, 60):
        fail("the entry after the 5,000 missing ones did not play")
    said = probe.communicate(timeout=120)[0].decode("utf-8", "replace").strip()
    print("gap list:", said)
    if probe.returncode != 0:
        fail("the window stopped answering when the good entry ended: " + said)
finally:
    d.close()
os.remove(gap_list)

# ---- a skip forward in a sine sweep from 200 to 3200 Hz
d = Dovrel("skip", win_path(sweep))
try:
    if not d.wait(lambda ws: sum(1 for rms, f in ws if rms > 300) >= 40, 90):
        fail("no sweep within 90 s")
    if d.remote("click", ">>") != 0:
        fail("the skip button was not found")
    d.wait(lambda ws: any(rms > 300 and f > 2000 for rms, f in ws), 20)
    d.screenshot("dovrel-after-skip")
    d.wait(lambda ws: any(rms > 300 for rms, f in ws) and all(rms < 300 for rms, f in ws[-30:]), 30)
finally:
    d.close()
# The sweep's own frequency at each of its windows, as sox decodes it, gives
# the time of a heard frequency.
want_sweep = windows(subprocess.run(["sox", sweep, "-t", "raw", "-b", "16", "-c", "2", "-e", "signed", "-"],
                                    capture_output=True).stdout)


def sweep_time(freq):
    for i, (rms, f) in enumerate(want_sweep):
        if f >= freq:
            return i * WINDOW / RATE
    return len(want_sweep) * WINDOW / RATE


# Windows cut by a gap (the sound server or the program running late) are
# left out: their level is low and their frequency wrong.
full = 0.93 * max(rms for rms, f in want_sweep)
track = [sweep_time(f) for rms, f in d.windows() if rms > full]
# A window across the skip holds both frequencies: the skip is the largest
# rise over two steps, and no other step may jump.
rises = [track[i + 2] - track[i] for i in range(len(track) - 2)]
at = max(range(len(rises)), key=rises.__getitem__) if rises else 0
jump = rises[at] if rises else 0
others = [track[i + 1] - track[i] for i in range(len(track) - 1) if i not in (at, at + 1)]
print("sweep: %d full windows, skip %.2f s, largest other step %.2f s" % (len(track), jump, max(others or [0])))
if not 4.6 <= jump <= 6.0:  # 5 s, and what the sound server still held
    fail("the skip moved %.2f s of the sweep, not 5" % jump)
if others and max(others) > 1.0:
    fail("a second jump of %.2f s: sound was lost" % max(others))
if not track or max(track) < 11.0:
    fail("the sweep was not heard to its end")

if not had_ini and os.path.exists(ini):
    os.remove(ini)
if failures:
    sys.exit("player_sound_test: %d failure(s)" % len(failures))
print("player_sound_test: all passed")
