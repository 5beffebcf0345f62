#!/usr/bin/env python3
"""The real Dovrel.exe follows the folder its PC list shows by its path, as
the folder is changed from outside the program (another program, a
script, the host):
- deleted: the list empties and the status bar says 0 objects; made again
  with two files: the list shows them; a third file made afterwards shows
  too;
- deleted and made again at once, with no look in between: the same;
- renamed away: the list empties, and a file made in the renamed folder
  does not show under the old name; a new folder of the name shows; the
  renamed folder moved back shows again, and a file made in it shows.
Each state is waited for with a bound. A list that kept following the
folder object its change notices came from stayed empty, or kept the
renamed folder's rows, for good.

Arguments: the wine runner, pc_watch_probe.exe, Dovrel.exe, a scratch
folder."""
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pc_probe import Failures, Probe, arguments, start, win_path  # noqa: E402

runner, probe, dovrel, scratch = arguments("dovrel_pc_follow_test")
START_MS = 60000  # the program's start and its first listing
SHOW_MS = 10000   # a change from outside shows within this
EMPTY = "0 個のオブジェクト"

shutil.rmtree(scratch, ignore_errors=True)
listed, away, player = (os.path.join(scratch, name) for name in ("listed", "listed-away", "player"))
for folder in (listed, player):
    os.makedirs(folder)
fail = Failures()


def make(folder, *names):
    os.makedirs(folder, exist_ok=True)
    for name in names:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"x" * 100)


env = dict(os.environ, LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8", BRINDLE_PLAYER_DIR=player)
pc_probe = Probe(runner, probe, env)
probe_run = pc_probe.run


def shows(what, names, limit=SHOW_MS):
    """The list shows just `names` within `limit`; an empty list says so in
    the status bar."""
    code, said = probe_run("names", str(limit), *names)
    print("%s: %s" % (what, said))
    if code != 0:
        fail("%s: the list does not show [%s]: %s" % (what, ", ".join(names), said))
        return False
    if not names and not said.endswith("status: " + EMPTY):
        fail("%s: the status bar does not say %s: %s" % (what, EMPTY, said))
        return False
    return True


make(listed, "a.txt", "b.txt")
ini = os.path.join(os.path.dirname(dovrel), "Dovrel.ini")
with open(ini, "wb") as f:
    f.write(("[Main]\r\nShellListView.Path=%s\\\r\n" % win_path(listed)).encode("cp932"))

proc = None
try:
    proc = start(runner, dovrel, [], env)
    # The window may take a while to show under a loaded machine.
    deadline = time.monotonic() + START_MS / 1000
    while time.monotonic() < deadline and proc.poll() is None and probe_run("names", "0")[1] == "no main window":
        pass
    if shows("at the start", ["a.txt", "b.txt"], START_MS):
        # Deleted, then made again with two files, then a third file.
        shutil.rmtree(listed)
        shows("deleted", [])
        make(listed, "one.txt", "two.txt")
        shows("made again with two files", ["one.txt", "two.txt"])
        make(listed, "three.txt")
        shows("a third file made afterwards", ["one.txt", "three.txt", "two.txt"])

        # Deleted and made again at once.
        shutil.rmtree(listed)
        make(listed, "x.txt")
        shows("deleted and made again at once", ["x.txt"])
        make(listed, "y.txt")
        shows("a file made in it afterwards", ["x.txt", "y.txt"])

        # Renamed away; a new folder of the name; the old one moved back.
        os.rename(listed, away)
        shows("renamed away", [])
        make(away, "elsewhere.txt")
        make(listed, "new.txt")
        shows("a new folder of the name", ["new.txt"])
        shutil.rmtree(listed)
        os.rename(away, listed)
        shows("the renamed folder moved back", ["elsewhere.txt", "x.txt", "y.txt"])
        make(listed, "z.txt")
        shows("a file made in it afterwards", ["elsewhere.txt", "x.txt", "y.txt", "z.txt"])
finally:
    if proc:
        pc_probe.end(proc, fail)
    os.remove(ini)

if fail:
    sys.exit("pc_follow_test: %d failure(s)" % len(fail))
print("pc_follow_test: all passed")
