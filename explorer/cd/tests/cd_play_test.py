#!/usr/bin/env python3
"""A CD track played by the real explorer, end to end: a sox-made disc in a
wine drive of type CD-ROM (scripts/cd-drive), the explorer started with its
PC list on that drive, Track02.cda chosen and played from the keyboard, and
the PulseAudio null sink's monitor captured: the track's sectors (white
noise, unlike anything else) must be found there in order.

Arguments: the build's bin folder, the probe, the shared wine prefix, a
scratch folder."""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "harness"))
from capture_pieces import Capture, judge  # noqa: E402
from program_folder import test_folder  # noqa: E402
from cd_rig import Settings, cd_drive, end_prefix, explorer_env, light_prefix  # noqa: E402
from wine_programs import WINE_RUN, closed, program_command  # noqa: E402

bin_dir, probe, shared_prefix, scratch = sys.argv[1:5]
bin_dir = test_folder(bin_dir, "dovrel_cd_play_test")  # settings of its own
shutil.rmtree(scratch, ignore_errors=True)
os.makedirs(scratch)

prefix = light_prefix(shared_prefix, scratch)
cd = os.path.join(scratch, "cd")
ini = cd_drive(prefix, cd, "R")
track2 = open(os.path.join(cd, "track2.raw"), "rb").read()
track2 = track2[:len(track2) // 2352 * 2352]

player = os.path.join(scratch, "player")
os.makedirs(player)
env = explorer_env(prefix, ini, player)

# The explorer opens its PC list where it was last: on the CD drive.
settings = Settings(bin_dir, "[Main]\nCardNum=4\nShellListView.Path=R:\\\n")
settings.put()

capture = os.path.join(scratch, "capture.raw")
dovrel = None
failure = None
with Capture(capture, "brindle_null.monitor", 44100, 2) as recording:
    try:
        dovrel = subprocess.Popen(program_command(os.path.join(bin_dir, "Dovrel.exe")), cwd=bin_dir, env=env)
        # Its output goes to a file: wine's own helpers, started by whichever
        # program comes first, would keep a pipe open.
        probe_log = os.path.join(scratch, "probe.txt")
        with open(probe_log, "w") as log:
            played = subprocess.run([WINE_RUN, probe, "play"], env=env, stdout=log, stderr=subprocess.STDOUT,
                                    timeout=240)
        said = open(probe_log).read().strip()
        print("probe:", said)
        if played.returncode != 0:
            failure = "the probe could not play: " + said
        else:
            # The track lasts 3 s; allow a loaded machine ten times that.
            # Its last tenth of a second heard, half a second more is taken.
            last_notes = track2[-44100:-40000]
            deadline = time.monotonic() + 40
            while time.monotonic() < deadline and not (recording.total > len(track2) * 2 and
                                                       last_notes in recording.data()):
                time.sleep(0.5)
            recording.take_more(0.5)
    finally:
        if dovrel:
            # Its output goes to a file, as the play's does.
            close_log = os.path.join(scratch, "probe-close.txt")
            with open(close_log, "w") as log:
                try:
                    status = subprocess.run([WINE_RUN, probe, "close"], env=env, stdout=log,
                                            stderr=subprocess.STDOUT, timeout=60).returncode
                except subprocess.TimeoutExpired:
                    status = None
            said = open(close_log, errors="replace").read().strip()
            print("probe close:", said)
            if status is None:
                asked = "the probe asked the explorer to close and did not end within 60 s"
            elif status != 0:
                asked = f"the probe could not close the explorer (status {status}): {said}"
            else:
                asked = None
            # Ended well, and soon: a program that lingers fails.
            problem = closed(dovrel, "the explorer", 20)
            failure = "; ".join(f for f in (failure, asked, problem) if f) or None
        # Everything this test started under its own prefix.
        end_prefix(env)
        settings.restore()

if failure:
    sys.exit(failure)
captured = recording.data()
# The player stops the output once the track's last buffer comes back
# done; wine tells of that while the sound server may still hold the
# buffer's last few milliseconds, and the stop drops them. Up to 20 ms lost
# at the very end, with only silence after it, is forgiven, as in the other
# sound tests; a lost buffer is far longer.
piece = 44100 // 100 * 4
verdict = judge(track2, captured, piece, recording, stop_slack=2 * piece)
print(f"track 2: {len(track2)} bytes, captured {len(captured)} bytes")
print(verdict.report())
if not verdict.passed:
    sys.exit("the track was not heard as it is on the disc")
