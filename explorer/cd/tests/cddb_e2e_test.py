#!/usr/bin/env python3
"""The disc-database lookup of the real explorer, end to end: the sox-made
disc of scripts/cd-drive in a wine drive of type CD-ROM, our peer on
127.0.0.1 (its slow way, so that the progress dialog stays long enough to be
seen), the explorer started with its PC list on the drive, and the hidden
lookup button clicked from outside. The disc comes close to two entries:
the first lookup is cancelled in the chooser and keeps no cache file; the
second picks the Japanese entry, whose cache file is checked byte by byte
and whose titles the player shows. Opening the drive's door then makes the
explorer forget them, and a lookup then finds no audio CD.

Arguments: the build's bin folder, the probe, the shared wine prefix, a
scratch folder. Screenshots of the dialogs are left in the scratch folder."""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "harness"))
from program_folder import test_folder  # noqa: E402
from cd_rig import ROOT, Settings, cd_drive, end_prefix, explorer_env, light_prefix  # noqa: E402
from wine_programs import WINE_RUN, closed, program_command  # noqa: E402

bin_dir, probe, shared_prefix, scratch = sys.argv[1:5]
bin_dir = test_folder(bin_dir, "dovrel_cddb_e2e_test")  # settings and disc cache of its own
shutil.rmtree(scratch, ignore_errors=True)
os.makedirs(scratch)
PEER = os.path.join(ROOT, "explorer", "cd", "tests", "cddb_peer.py")

prefix = light_prefix(shared_prefix, scratch)
cd = os.path.join(scratch, "cd")
ini = cd_drive(prefix, cd, "R")
player = os.path.join(scratch, "player")
os.makedirs(player)
env = explorer_env(prefix, ini, player)

# The disc's three tracks of 2, 3 and 4 s give the id 0D000903.
cache = os.path.join(bin_dir, "CDDB", "218106115.cdb")
ARTIST, ALBUM = "ブリンドル", "音の見本"
TITLES = ["ラの音", "ソナタ", "上昇"]
EXPECTED_CACHE = "\r\n".join([f"{ARTIST} / {ALBUM}", ALBUM, ARTIST, "classical"] + TITLES).encode("cp932") + b"\r\n"

failures = []


def check(ok, what):
    print(("ok: " if ok else "FAILED: ") + what)
    if not ok:
        failures.append(what)


def step(*args, timeout=200):
    """One step of the probe; its output, and whether it could do it."""
    log = os.path.join(scratch, "probe.txt")
    # Its output goes to a file: wine's helpers would keep a pipe open.
    with open(log, "w") as out:
        try:
            done = subprocess.run([WINE_RUN, probe] + list(args), env=env, stdout=out, stderr=subprocess.STDOUT,
                                  timeout=timeout).returncode == 0
        except subprocess.TimeoutExpired:
            done = False
    said = open(log, encoding="utf-8", errors="replace").read()
    print(f"probe {' '.join(args)}: {said.strip()}")
    return done, said


def door(state):
    text = open(ini_path, encoding="latin-1").read()
    text = text.replace("Door=open", f"Door={state}").replace("Door=closed", f"Door={state}")
    open(ini_path, "w", encoding="latin-1", newline="").write(text)


def peer_sent(what):
    return what in open(peer_log, encoding="utf-8", errors="replace").read()


ini_path = os.path.join(cd, "MMCDDA32.INI")
peer_ports = os.path.join(scratch, "peer.ports")
peer_pid = os.path.join(scratch, "peer.pid")
peer_log = os.path.join(scratch, "peer.log")
subprocess.run([sys.executable, PEER, "start", "--ports-file", peer_ports, "--pid-file", peer_pid, "--log", peer_log,
                "--idle", "600"], check=True)
open(peer_log, "a").close()
ports = dict(line.split() for line in open(peer_ports))

settings = Settings(bin_dir, f"[Main]\nCardNum=4\nShellListView.Path=R:\\\nCDDBServer=127.0.0.1\n"
                             f"CDDBPort={ports['slow']}\n")
settings.put()
os.makedirs(os.path.dirname(cache), exist_ok=True)
if os.path.exists(cache):
    os.remove(cache)
dovrel = None
try:
    # Its standard error passes through: the runner's word on a crash.
    dovrel = subprocess.Popen(program_command(os.path.join(bin_dir, "Dovrel.exe")), cwd=bin_dir, env=env,
                              stdout=subprocess.DEVNULL)
    ready, said = step("ready", timeout=240)
    if not ready:
        sys.exit("the explorer did not show the CD drive: " + said)

    # 1. Cancelled in the chooser: no entry read, no cache file.
    done, said = step("lookup", os.path.join(scratch, "progress.bmp"))
    check("the lookup button is hidden" in said, "the lookup button is hidden")
    check(done and "caption: 127.0.0.1に接続中..." in said, "a click from outside shows the progress dialog")
    check("main window disabled" in said, "the main window is disabled during the lookup")
    done, said = step("chooser", os.path.join(scratch, "chooser.bmp"), "cancel")
    check(done and "caption: 不適切な相手を見つけました。" in said and "rows: 2" in said,
          "the chooser lists the two close discs")
    check("progress hidden" in said, "the progress dialog hides behind the chooser")
    done, _ = step("idle")
    check(done, "the lookup ends after the cancel")
    check(not os.path.exists(cache), "a cancelled lookup keeps no cache file")
    check(not peer_sent("cddb read"), "a cancelled lookup reads no entry")

    # 2. The second row: the Japanese entry is read, kept and shown.
    step("lookup")
    done, said = step("chooser", os.path.join(scratch, "chooser2.bmp"), "1")
    check(done, "the chooser comes again")
    done, _ = step("idle")
    check(done, "the lookup ends after the choice")
    check(peer_sent("cddb read classical 0d000903"), "the chosen entry is read")
    # The file is written after the progress dialog went and before the
    # first track opens: once the title shows, it is complete.
    done, said = step("title", f"[1-3] Track01.cda  ({ARTIST} - {TITLES[0]})")
    check(done, "the player shows the first track's title")
    got = open(cache, "rb").read() if os.path.exists(cache) else b"<missing>"
    check(got == EXPECTED_CACHE, f"the cache file holds the entry in code page 932: {got!r}")

    # 3. The titles in memory serve the next track even without the file;
    # once the door was open they are gone, and without the file they stay
    # gone.
    os.remove(cache)
    step("next")
    done, _ = step("title", f"[2-3] Track02.cda  ({ARTIST} - {TITLES[1]})")
    check(done, "the next track shows its title")
    door("open")
    done, _ = step("settle", "2000")
    check(done, "the explorer kept answering with the door open")
    # Without a disc there is nothing to look up.
    step("lookup")
    done, _ = step("box", "音楽CDではありません。")
    check(done, "a lookup with the door open says there is no audio CD")
    door("closed")
    step("next")
    done, _ = step("title", "[3-3] Track03.cda")
    check(done, "after the door was open the titles are forgotten")
finally:
    if dovrel:
        step("close", timeout=60)
        problem = closed(dovrel, "the explorer", 30)
        check(problem is None, "the explorer ended well when closed" + (f" ({problem})" if problem else ""))
    end_prefix(env)
    subprocess.run([sys.executable, PEER, "stop", "--pid-file", peer_pid], check=False)
    settings.restore()
    if os.path.exists(cache):
        os.remove(cache)

for shot in ("progress", "chooser"):
    bmp = os.path.join(scratch, shot + ".bmp")
    if os.path.exists(bmp):
        subprocess.run([sys.executable, os.path.join(ROOT, "explorer", "tests", "bmp2png.py"), bmp,
                        bmp[:-4] + ".png"], check=False)
if failures:
    sys.exit(f"{len(failures)} checks failed")
