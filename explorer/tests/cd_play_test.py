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

bin_dir, probe, shared_prefix, scratch = sys.argv[1:5]
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WINE64 = "/usr/lib/wine/wine64"
shutil.rmtree(scratch, ignore_errors=True)
os.makedirs(scratch)

# A prefix of the test's own, light: its registry and drives are its own,
# the Windows folder is the shared prefix's.
prefix = os.path.join(scratch, "prefix")
os.makedirs(os.path.join(prefix, "dosdevices"))
for name in ("system.reg", "user.reg", "userdef.reg", ".update-timestamp"):
    if os.path.exists(os.path.join(shared_prefix, name)):
        shutil.copy(os.path.join(shared_prefix, name), prefix)
os.symlink(os.path.join(os.path.abspath(shared_prefix), "drive_c"), os.path.join(prefix, "drive_c"))
os.symlink("../drive_c", os.path.join(prefix, "dosdevices", "c:"))
os.symlink("/", os.path.join(prefix, "dosdevices", "z:"))

cd = os.path.join(scratch, "cd")
made = subprocess.run([os.path.join(ROOT, "scripts", "cd-drive"), prefix, cd, "R"], check=True,
                      capture_output=True, text=True)
ini_setting = made.stdout.strip().splitlines()[-1]
assert ini_setting.startswith("MMCDDA32_INI="), made.stdout
track2 = open(os.path.join(cd, "track2.raw"), "rb").read()
track2 = track2[:len(track2) // 2352 * 2352]

player = os.path.join(scratch, "player")
os.makedirs(player)
env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree=;mshtml=",
           LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8", BRINDLE_PLAYER_DIR=player,
           MMCDDA32_INI=ini_setting.split("=", 1)[1])

# The explorer opens its PC list where it was last: on the CD drive.
settings = os.path.join(bin_dir, "Dovrel.ini")
saved = open(settings, "rb").read() if os.path.exists(settings) else None
with open(settings, "wb") as f:
    f.write(b"[Main]\r\nCardNum=4\r\nShellListView.Path=R:\\\r\n")

capture = os.path.join(scratch, "capture.raw")
dovrel = None
failure = None
with open(capture, "wb") as out:
    rec = subprocess.Popen(["parec", "-d", "brindle_null.monitor", "--raw", "--format=s16le", "--rate=44100",
                            "--channels=2", "--latency-msec=20"], stdout=out)
    try:
        time.sleep(0.5)
        dovrel = subprocess.Popen([WINE64, os.path.join(bin_dir, "Dovrel.exe")], cwd=bin_dir, env=env)
        # Its output goes to a file: wine's own helpers, started by whichever
        # program comes first, would keep a pipe open.
        probe_log = os.path.join(scratch, "probe.txt")
        with open(probe_log, "w") as log:
            played = subprocess.run([WINE64, probe, "play"], env=env, stdout=log, stderr=subprocess.STDOUT,
                                    timeout=240)
        said = open(probe_log).read().strip()
        print("probe:", said)
        if played.returncode != 0:
            failure = "the probe could not play: " + said
        else:
            # The track lasts 3 s; allow a loaded machine ten times that.
            deadline = time.time() + 40
            while time.time() < deadline:
                time.sleep(1)
                if os.path.getsize(capture) > len(track2) * 2 and track2[-44100:-40000] in open(capture, "rb").read():
                    break
    finally:
        time.sleep(0.5)
        rec.terminate()
        rec.wait()
        if dovrel:
            try:
                subprocess.run([WINE64, probe, "close"], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=60)
            except subprocess.TimeoutExpired:
                pass
            try:
                dovrel.wait(20)
            except subprocess.TimeoutExpired:
                dovrel.kill()
        # Everything this test started under its own prefix.
        subprocess.run(["/usr/lib/wine/wineserver64", "-k"], env=env, check=False)
        if saved is None:
            os.remove(settings)
        else:
            open(settings, "wb").write(saved)

if failure:
    sys.exit(failure)
captured = open(capture, "rb").read()
piece = 44100 // 100 * 4
offsets = range(0, len(track2) - piece + 1, piece)
found, at, missing = 0, 0, []
for i in offsets:
    where = captured.find(track2[i:i + piece], at)
    if where < 0:
        missing.append(i)
    else:
        found += 1
        at = where + piece
print(f"track 2: {len(track2)} bytes, captured {len(captured)} bytes, {found} of {len(offsets)} pieces in order")
# A momentary underrun of the sound server on a loaded machine spoils the
# piece it falls into; nearly all the others must be there.
if found < len(offsets) * 0.85:
    sys.exit(f"the track was not heard: pieces missing at offsets {missing[:10]}")
