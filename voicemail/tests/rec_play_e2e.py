#!/usr/bin/env python3
"""The real Pellori.exe under wine with the Korean locale and the sound
server's null sink: records espeak-ng speech played into the sink (whose
monitor is the recording source) with the menu key F7, stops with F5, then
plays the recording back with the global hot key Ctrl+Shift+F2 sent while
another window has the focus, and captures the sink's monitor to hear it.
Pictures of the recording and the playing window are kept to look at.
Finally the program is closed and its save question answered No.

    rec_play_e2e.py <bin folder> <picture prefix>"""
import array
import math
import os
import subprocess
import sys
import tempfile
import time

WINE = "/usr/lib/wine/wine64"
TITLE = "Quillon [새파일]"


def window_id(name):
    r = subprocess.run(["xwininfo", "-name", name], capture_output=True, text=True)
    for line in r.stdout.splitlines():
        if "Window id:" in line:
            return line.split()[3]
    return None


def wait_window(name, seconds=30):
    for _ in range(int(seconds * 10)):
        wid = window_id(name)
        if wid:
            return wid
        time.sleep(0.1)
    return None


def rms(raw_path):
    with open(raw_path, "rb") as f:
        data = array.array("h", f.read())
    if not data:
        return 0.0
    return math.sqrt(sum(s * s for s in data) / len(data))


def main():
    bin_dir, prefix = sys.argv[1], sys.argv[2]
    ini = os.path.join(bin_dir, "PELLORI.INI")
    with open(ini, "wb") as f:
        f.write(b"[Main]\r\nMailProg=3\r\nMainLeft=20\r\nMainTop=20\r\n")
    sink = subprocess.run(["pactl", "get-default-sink"], capture_output=True, text=True, check=True).stdout.strip()
    subprocess.run(["pactl", "set-default-source", sink + ".monitor"], check=True)
    work = tempfile.mkdtemp()
    speech = os.path.join(work, "speech.wav")
    subprocess.run(["espeak-ng", "-v", "en-us", "-s", "150", "-w", speech,
                    "Please call me back before five o'clock tomorrow."], check=True)
    env = dict(os.environ, LANG="ko_KR.UTF-8", LC_ALL="ko_KR.UTF-8", WINEDEBUG="-all")
    program = subprocess.Popen([WINE, "Pellori.exe"], cwd=bin_dir, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    other = None
    failures = []
    try:
        wid = wait_window(TITLE)
        if not wid:
            sys.exit("the main window did not appear")
        time.sleep(1.0)
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], check=False)
        time.sleep(0.3)
        # Record in HQ while the speech plays into the sink.
        subprocess.run(["xdotool", "key", "--window", wid, "F7"], check=True)
        time.sleep(0.5)
        subprocess.run(["paplay", "-d", sink, speech], check=True)
        subprocess.run(["import", "-window", wid, prefix + "-recording.png"], check=True)
        subprocess.run(["xdotool", "key", "--window", wid, "F5"], check=True)
        time.sleep(1.5)

        # Another program's window takes the focus; the hot key still
        # reaches Pellori. (Wine sees keys only while one of its windows has
        # the focus, so the other program is one of wine's own.)
        other = subprocess.Popen([WINE, "notepad.exe"], cwd=bin_dir, env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        owid = wait_window("제목 없음 - 메모장", 20) or wait_window("Untitled - Notepad", 1)
        if not owid:
            sys.exit("the other window did not appear")
        subprocess.run(["xdotool", "windowfocus", "--sync", owid], check=False)
        time.sleep(0.5)
        focus = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip()
        if focus and int(focus) == int(wid, 16):
            failures.append("Pellori kept the focus: the hot key would not be global")
        capture = os.path.join(work, "capture.raw")
        with open(capture, "wb") as out:
            parec = subprocess.Popen(["parec", "-d", sink + ".monitor", "--format=s16le", "--rate=8000",
                                      "--channels=1", "--latency-msec=20"], stdout=out)
            time.sleep(0.3)
            subprocess.run(["xdotool", "key", "ctrl+shift+F2"], check=True)
            time.sleep(1.5)
            subprocess.run(["import", "-window", wid, prefix + "-playing.png"], check=True)
            time.sleep(2.5)
            parec.terminate()
            parec.wait()
        level = rms(capture)
        print(f"level of the playback captured: {level:.0f}")
        if level < 200:
            failures.append(f"no playback heard after the hot key (rms {level:.0f})")
    finally:
        if other:
            subprocess.run([WINE, "taskkill", "/F", "/IM", "notepad.exe"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            other.wait(timeout=30)
        # Close: the recording is unsaved, so the program asks; answer No.
        subprocess.run([WINE, "taskkill", "/IM", "Pellori.exe"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        box = wait_window("확인", 10)
        if box:
            subprocess.run(["xdotool", "windowfocus", "--sync", box], check=False)
            subprocess.run(["xdotool", "key", "--window", box, "n"], check=False)
        else:
            failures.append("no save question on closing an unsaved recording")
        try:
            program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            subprocess.run([WINE, "taskkill", "/F", "/IM", "Pellori.exe"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            failures.append("the program did not end after No")
        if os.path.exists(ini):
            os.remove(ini)
    data = os.path.join(bin_dir, "DATA")
    left = [n for n in os.listdir(data) if n.endswith(".tmp")] if os.path.isdir(data) else []
    if left:
        failures.append(f"working files left behind: {left}")
    for f in failures:
        print(f)
    print(f"pictures: {prefix}-recording.png {prefix}-playing.png")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
