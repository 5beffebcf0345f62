#!/usr/bin/env python3
"""Runs Cadrin6's sound tests against the sound server: first the playback
tests while the monitor of a null sink of their own is captured, then the
recording tests while paplay feeds speech into the default sink, whose
monitor is the default recording source.

Playback is judged here, byte for byte: the test program writes down each
run (the sound it should make and where the capture stood when it began),
and every 10 ms piece of that sound must be found in the capture in order; a
gap is forgiven only where the sound server ran dry or the capture itself
lost time (tests/harness/capture_pieces.py), and the stop may drop the last
few milliseconds.

Arguments: the wine runner, the test program, the speech fixture (raw,
8 kHz, mono, 16 bits)."""
import os
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "harness"))
from capture_pieces import Capture, judge  # noqa: E402

RATE = 8000
PIECE = RATE // 100 * 2  # 10 ms of 16-bit mono
# The test stops a playback once its last buffer comes back done; wine tells
# of that while the sound server may still hold the buffer's last few
# milliseconds, and the stop drops them. Up to 20 ms lost at the very end is
# forgiven; a lost buffer is 255 ms or more.
STOP_SLACK = 2 * PIECE


def pactl(*args):
    return subprocess.run(["pactl", *args], capture_output=True, text=True, check=True).stdout.strip()


def run_tests(wine_run, test_exe, pattern, env):
    return subprocess.run([wine_run, "--gtest", test_exe, f"--gtest_filter={pattern}"], env=env).returncode == 0


def playback(wine_run, test_exe, work):
    """The playback tests on a null sink in the library's own format, so the
    sound server converts nothing and the capture holds the very samples
    played; then the judge. True when both passed."""
    own = f"cadrin6_null_{os.getpid()}"
    module = pactl("load-module", "module-null-sink", f"sink_name={own}", "format=s16le", f"rate={RATE}",
                   "channels=1", "norewinds=1")
    runs = os.path.join(work, "runs")
    os.makedirs(runs)
    capture_path = os.path.join(work, "capture.raw")
    try:
        with Capture(capture_path, f"{own}.monitor", RATE, 1) as capture:
            env = dict(os.environ, PULSE_SINK=own, CADRIN6_CAPTURE=capture_path, CADRIN6_RUNS=runs)
            ran = run_tests(wine_run, test_exe, "Playback.*", env)
    finally:
        pactl("unload-module", module)

    captured = open(capture_path, "rb").read()
    judged = True
    listed = os.path.join(runs, "runs.txt")
    noted = [line.split() for line in open(listed)] if os.path.exists(listed) else []
    if not noted:
        print("no playback run was written down")
        judged = False
    # Each run is looked for from where the capture stood when it began up
    # to where it stood when the next began: the test begins the next once
    # the capture holds the whole sound.
    ends = [int(offset) for _, _, offset, _ in noted[1:]] + [len(captured)]
    for (mode, effect, offset, name), end in zip(noted, ends):
        offset = int(offset)
        played = open(os.path.join(runs, name), "rb").read()
        verdict = judge(played, captured[offset:end], PIECE, capture, base=offset, stop_slack=STOP_SLACK)
        if not verdict.passed:
            judged = False
            print(f"mode {mode} effect {effect}: the capture is not the sound played")
            print(verdict.report())
        elif verdict.gaps:
            print(f"mode {mode} effect {effect}: the sound played, with gaps forgiven")
            print(verdict.report())
    print(f"{len(noted)} playback runs judged, capture {len(captured)} bytes")
    return ran and judged


def recording(wine_run, test_exe, speech, work):
    """The recording tests while the speech plays over and over into the
    default sink."""
    sink = pactl("get-default-sink")
    pactl("set-default-source", f"{sink}.monitor")
    wav = os.path.join(work, "speech.wav")
    subprocess.run(["sox", "-t", "raw", "-r", str(RATE), "-e", "signed-integer", "-b", "16", "-c", "1", speech,
                    wav], check=True)
    stop = threading.Event()
    lock = threading.Lock()
    player = []

    def feed():
        while True:
            with lock:
                if stop.is_set():
                    return
                player[:] = [subprocess.Popen(["paplay", "-d", sink, wav])]
            player[0].wait()

    feeder = threading.Thread(target=feed, daemon=True)
    feeder.start()
    try:
        # The speech is being fed once its stream is on the sink.
        for _ in range(300):
            if pactl("list", "short", "sink-inputs"):
                break
            stop.wait(0.1)
        return run_tests(wine_run, test_exe, "Recording.*", dict(os.environ, CADRIN6_SPEECH_FED="1"))
    finally:
        with lock:
            stop.set()
            for p in player:
                p.terminate()
        feeder.join(timeout=10)


def main():
    wine_run, test_exe, speech = sys.argv[1:4]
    try:
        pactl("info")
    except (subprocess.CalledProcessError, FileNotFoundError):
        sys.exit("cadrin6_sound_test: no sound server (scripts/lib.sh brindle_sound starts one)")
    work = tempfile.mkdtemp()
    try:
        played = playback(wine_run, test_exe, work)
        recorded = recording(wine_run, test_exe, speech, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if not (played and recorded):
        sys.exit(1)


main()
