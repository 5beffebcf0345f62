#!/usr/bin/env python3
"""The CPU the real Dovrel.exe takes while it plays, by hand (a benchmark,
not a test): a 320 kbit/s MP3 is played from the command line into the sound
server, and the process's CPU time is read from /proc over a minute of
playback. Beside it, the chain alone (player_chain_bench.exe on the same
file), the chain into the wave device without windows (mmtools_play_probe,
when given), and the time until the first track sounds with a one-line and
with a 100,000-line play list. A program that crashes, or does not end when
it is closed, ends the benchmark with what it said: it gives no figure.

Run inside Xvfb with a sound server and a wine prefix, as scripts/test sets
them up:
  . scripts/lib.sh; export XDG_RUNTIME_DIR=/tmp/brindle-runtime-$USER
  brindle_sound; brindle_wineprefix build/win64/wineprefix
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '. scripts/lib.sh;
    brindle_wine_services build/win64/wineprefix;
    WINEPREFIX=$PWD/build/win64/wineprefix python3 explorer/player/tests/player_cpu_bench.py
    scripts/wine-run build/win64/bin/player_remote.exe build/win64/bin/Dovrel.exe
    build/win64/bin/player_chain_bench.exe /tmp/dovrel-bench [seconds
    [build/win64/bin/mmtools_play_probe.exe]]'"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "harness"))
from wine_programs import closed, ending, program_pid, stop  # noqa: E402

runner, remote, dovrel, chain, scratch = (os.path.abspath(a) for a in sys.argv[1:6])
seconds = float(sys.argv[6]) if len(sys.argv) > 6 else 60.0
probe = os.path.abspath(sys.argv[7]) if len(sys.argv) > 7 else None
os.makedirs(scratch, exist_ok=True)
TICK = os.sysconf("SC_CLK_TCK")


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def win_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def cpu_seconds(runner_pid):
    """The CPU time of the program that the runner started."""
    with open("/proc/%d/stat" % program_pid(runner_pid)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime


def sink_busy():
    """True while some stream plays into the sound server."""
    out = subprocess.run(["pactl", "list", "short", "sink-inputs"], capture_output=True, text=True).stdout
    return bool(out.strip())


def said(name):
    """The last lines a program wrote to its standard error (kept in a file:
    wine's helpers would hold a pipe open)."""
    with open(os.path.join(scratch, name + ".stderr.txt"), "rb") as f:
        return f.read()[-2000:].decode("utf-8", "replace")


def give_up(text, name):
    sys.exit(f"{text}; it said:\n{said(name)}")


def start(argument):
    env = dict(os.environ, LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8",
               BRINDLE_PLAYER_DIR=os.path.join(scratch, "player"))
    os.makedirs(env["BRINDLE_PLAYER_DIR"], exist_ok=True)
    with open(os.path.join(scratch, "Dovrel.stderr.txt"), "wb") as err:
        return subprocess.Popen([runner, dovrel, argument], cwd=os.path.dirname(dovrel), env=env,
                                stdout=subprocess.DEVNULL, stderr=err)


def still_running(proc):
    """Ends the benchmark when Dovrel ended by itself (a crash among them)."""
    if proc.poll() is not None:
        give_up("Dovrel.exe " + ending(proc.returncode) + " while it should play", "Dovrel")


def close(proc):
    subprocess.run([runner, remote, "close", "30"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    problem = closed(proc, "Dovrel.exe", 30)
    if problem:
        give_up(problem, "Dovrel")


def until_sound(proc, limit):
    begun = time.time()
    while time.time() - begun < limit and proc.poll() is None:
        if sink_busy():
            return time.time() - begun
        time.sleep(0.1)
    still_running(proc)
    return None


def run_to_end(name, *args):
    """A program run through the runner to its end; its standard output.
    One that fails or crashes ends the benchmark."""
    with open(os.path.join(scratch, name + ".stderr.txt"), "wb") as err:
        r = subprocess.run([runner, *args], stdout=subprocess.PIPE, stderr=err, text=True)
    if r.returncode != 0:
        give_up(f"{name} {ending(r.returncode)}", name)
    return r.stdout.strip()


# ---- the media: 90 s of music-like sound at 320 kbit/s
wav = os.path.join(scratch, "music.wav")
mp3 = os.path.join(scratch, "music320.mp3")
if not os.path.exists(mp3):
    run("sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "90", "pinknoise", "sine", "220-880",
        "vol", "0.4")
    run("lame", "--quiet", "--cbr", "-b", "320", wav, mp3)
one = os.path.join(scratch, "one.m3u")
long = os.path.join(scratch, "long.m3u")
with open(one, "wb") as f:
    f.write(b"music320.mp3\r\n")
with open(long, "wb") as f:
    f.write(b"music320.mp3\r\n" * 100000)

# ---- the first track, with a short and a long play list
for name, path in (("1-line", one), ("100,000-line", long)):
    p = start(win_path(path))
    took = until_sound(p, 300)
    print("%s play list: sound after %s" % (name, "%.1f s" % took if took is not None else "more than 300 s"))
    close(p)

# ---- the real program over a minute of playback
p = start(win_path(mp3))
if until_sound(p, 120) is None:
    stop(p)
    sys.exit("no sound within 120 s")
time.sleep(5)  # past the start
still_running(p)
before, begun = cpu_seconds(p.pid), time.time()
time.sleep(seconds)
used, elapsed = cpu_seconds(p.pid) - before, time.time() - begun
still_running(p)
close(p)
print("Dovrel.exe playing a 320 kbit/s MP3: %.2f %% of one core over %.0f s" % (100 * used / elapsed, elapsed))

# ---- the chain alone
out = run_to_end("player_chain_bench", chain, win_path(mp3), "2")
print("the chain alone (player_chain_bench): " + out.replace("\n", "; "))

# ---- the chain into the real wave device, no windows (mmtools_play_probe,
# when given): what wine's sound path takes whatever plays
if probe:
    piece = os.path.join(scratch, "music28.wav")
    run("sox", wav, piece, "trim", "0", "28")
    with open(os.path.join(scratch, "mmtools_play_probe.stderr.txt"), "wb") as err:
        p = subprocess.Popen([runner, probe, win_path(piece)], stdout=subprocess.DEVNULL, stderr=err)
    time.sleep(5)
    before, begun = cpu_seconds(p.pid), time.time()
    time.sleep(20)
    used, elapsed = cpu_seconds(p.pid) - before, time.time() - begun
    if p.wait() != 0:
        give_up("mmtools_play_probe " + ending(p.returncode), "mmtools_play_probe")
    print("a WAV played by the chain into the wave device without windows: %.2f %% of one core"
          % (100 * used / elapsed))
