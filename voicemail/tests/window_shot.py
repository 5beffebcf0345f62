#!/usr/bin/env python3
"""Starts the real Pellori.exe under wine with the Korean locale, takes a
picture of its main window from the X server, checks that the window has
its size and that the clocks show their white and maroon dots, and closes
the program the way the user's system would (WM_CLOSE through taskkill).

    window_shot.py <bin folder> <picture.png>

The picture stays for a person to look at."""
import os
import subprocess
import sys
import time

WINE = "/usr/lib/wine/wine64"
TITLE = "Quillon [새파일]"


def window_id():
    r = subprocess.run(["xwininfo", "-name", TITLE], capture_output=True, text=True)
    for line in r.stdout.splitlines():
        if "Window id:" in line:
            return line.split()[3]
    return None


def colours(png):
    r = subprocess.run(["convert", png, "-format", "%c", "histogram:info:-"], capture_output=True, text=True,
                       check=True)
    found = {}
    for line in r.stdout.splitlines():
        count, _, rest = line.strip().partition(":")
        for word in rest.split():
            if word.startswith("#"):
                found[word[1:7].upper()] = int(count)
    return found


def main():
    bin_dir, png = sys.argv[1], sys.argv[2]
    ini = os.path.join(bin_dir, "PELLORI.INI")
    with open(ini, "wb") as f:  # a saved position, and no mail question
        f.write(b"[Main]\r\nMailProg=3\r\nMainLeft=20\r\nMainTop=20\r\n")
    env = dict(os.environ, LANG="ko_KR.UTF-8", LC_ALL="ko_KR.UTF-8", WINEDEBUG="-all")
    program = subprocess.Popen([WINE, "Pellori.exe"], cwd=bin_dir, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    failures = []
    try:
        wid = None
        for _ in range(300):
            wid = window_id()
            if wid:
                break
            time.sleep(0.1)
        if not wid:
            sys.exit("the main window did not appear")
        time.sleep(1.5)  # painted
        subprocess.run(["import", "-window", wid, png], check=True)
        size = subprocess.run(["identify", "-format", "%wx%h", png], capture_output=True, text=True).stdout
        width, height = (int(v) for v in size.split("x"))
        if width < 272 or height < 206:
            failures.append(f"window of {size}: smaller than its client area")
        found = colours(png)
        if found.get("FFFFFF", 0) < 12 * 9:  # lit dots of twelve digits "0"
            failures.append("no white dots of the clocks")
        if found.get("800000", 0) < 12 * 9:
            failures.append("no maroon dots of the clocks")
    finally:
        subprocess.run([WINE, "taskkill", "/IM", "Pellori.exe"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            subprocess.run([WINE, "taskkill", "/F", "/IM", "Pellori.exe"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            failures.append("the program did not end on WM_CLOSE")
        if os.path.exists(ini):
            os.remove(ini)
    data = os.path.join(bin_dir, "DATA")
    left = [n for n in os.listdir(data) if n.endswith(".tmp")] if os.path.isdir(data) else []
    if left:
        failures.append(f"working files left behind: {left}")
    for f in failures:
        print(f)
    print(f"picture: {png}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
