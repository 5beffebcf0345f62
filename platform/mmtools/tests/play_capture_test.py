#!/usr/bin/env python3
"""Plays a WAV file through the chain on the real wave device under wine and
captures the PulseAudio null sink's monitor: every 10 ms piece of what sox
says the file holds must be found, byte for byte and in order, in what was
captured; a piece missing is forgiven only where the sound server ran dry or
the capture itself lost time (tests/harness/capture_pieces.py).

Arguments: the wine runner, the probe program, a scratch folder."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "harness"))
from capture_pieces import Capture, judge  # noqa: E402

runner, probe, scratch = sys.argv[1:4]
os.makedirs(scratch, exist_ok=True)
wav = os.path.join(scratch, "capture-source.wav")
raw = os.path.join(scratch, "capture-source.raw")
cap = os.path.join(scratch, "capture.raw")

# Mono 8-bit at 44.1 kHz: the converter's work is heard too. The noise ends
# in 50 ms of silence: when the last buffer comes back done, wine's sound
# server may still hold a few milliseconds of it, and the stop at the end
# drops them; the pad makes what is dropped silence, while a lost buffer
# (93 ms or more) still cuts into the noise and fails. No dither (-D): it
# would fill the pad with noise of its own.
subprocess.run(["sox", "-D", "-n", "-r", "44100", "-c", "1", "-b", "8", "-e", "unsigned", wav,
                "synth", "1.5", "whitenoise", "vol", "0.5", "pad", "0", "0.05"], check=True)
subprocess.run(["sox", wav, "-t", "raw", "-b", "16", "-c", "2", "-e", "signed", raw], check=True)

with Capture(cap, "brindle_null.monitor", 44100, 2) as capture:
    played = subprocess.run([runner, probe, wav], capture_output=True, text=True, timeout=60)
    capture.take_more(0.5)  # the sound's end has left the sink

print(played.stdout)
if played.returncode != 0:
    sys.exit("the probe failed: " + played.stdout + played.stderr)
if "stops=1" not in played.stdout or "rising=1" not in played.stdout:
    sys.exit("unexpected probe output")

source = open(raw, "rb").read()
captured = open(cap, "rb").read()
verdict = judge(source, captured, 44100 // 100 * 4, capture)
print(f"source {len(source)} bytes, captured {len(captured)} bytes")
print(verdict.report())
if not verdict.passed:
    sys.exit("the capture is not the sound played")
