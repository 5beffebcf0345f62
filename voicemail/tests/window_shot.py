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

from wine_windows import (MAIN_TITLE, WINE, colours, end, ended_badly, picture, said, start, test_folder, wait_for,
                          wait_window, wine_env, working_files)


def main():
    # A copy of the program folder of this test's own: no settings or
    # working files of anyone else's.
    bin_dir, png = test_folder(sys.argv[1], "pellori_window_shot"), sys.argv[2]
    ini = os.path.join(bin_dir, "PELLORI.INI")
    with open(ini, "wb") as f:  # a saved position, and no mail question
        f.write(b"[Main]\r\nMailProg=3\r\nMainLeft=20\r\nMainTop=20\r\n")
    program = start(bin_dir)
    failures = []
    try:
        wid = wait_window(MAIN_TITLE)
        if not wid:
            sys.exit("the main window did not appear; the program said:\n" + said(bin_dir))

        # Painted: the picture shows the clocks' dots (they are drawn last).
        def painted():
            picture(wid, png)
            return colours(png).get("800000", 0) >= 12 * 9
        wait_for(painted, 30, step=0.5)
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
        subprocess.run([WINE, "taskkill", "/IM", "Pellori.exe"], env=wine_env(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not end(program):
            failures.append("the program did not end on WM_CLOSE")
        failures += ended_badly()
        if os.path.exists(ini):
            os.remove(ini)
    left = working_files(bin_dir)
    if left:
        failures.append(f"working files left behind: {left}")
    for f in failures:
        print(f)
    print(f"picture: {png}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
