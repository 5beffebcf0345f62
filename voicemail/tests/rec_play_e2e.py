#!/usr/bin/env python3
"""The real Pellori.exe under wine with the Korean locale and the sound
server's null sink, driven from the keyboard as its user drives it:

- records espeak-ng speech played into the sink (whose monitor is the
  recording source) with the menu key F7 and stops with F5;
- plays the recording on the global hot key Ctrl+Shift+F2 sent while another
  program's window has the focus, plain and then with the echo chosen in the
  voice effect dialog (Ctrl+E), and captures the sink's monitor: the speech
  is heard both times, and the echo makes it last longer;
- always-on-top (Ctrl+T) during a recording ends the recording whole and
  keeps the window;
- closing (Alt+F4) during a recording ends it whole before the save
  question: Cancel keeps the program; Yes saves the whole recording through
  the real Save dialog, then ends the program without working files, and
  the settings keep the always-on-top choice; in a second start, No ends
  the program without working files.

Pictures of the recording, the playing window and the effect dialog are
kept to look at. Every wait is on a condition (a window, a file's size, a
captured level) with a generous deadline.

    rec_play_e2e.py <bin folder> <picture prefix>"""
import array
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

from wine_windows import (MAIN_TITLE, click, colours, end, ended_badly, focus, focused, geometry, key, picture, said,
                          start, test_folder, wait_for, wait_window, window_id, working_files)

RATE = 8000
FRAME = RATE // 50  # 20 ms
EFFECT_TITLE = "목소리 효과"
QUESTION_TITLE = "확인"
SAVE_TITLES = ("다른 이름으로 저장", "Save As")  # wine's common dialog, Korean or not
SAVED_NAME = "closing.dvf"
ECHO = 5  # the effect dialog's sixth choice
LIT = "00FF00"  # the meter's lit green segments


class Capture:
    """The sink's monitor, recorded into a file while the object lives."""

    def __init__(self, sink, path):
        self.path = path
        self.out = open(path, "wb")
        self.parec = subprocess.Popen(["parec", "-d", sink + ".monitor", "--format=s16le", f"--rate={RATE}",
                                       "--channels=1", "--latency-msec=20"], stdout=self.out)

    def levels(self):
        """The RMS of each 20 ms frame captured so far."""
        with open(self.path, "rb") as f:
            raw = f.read()
        data = array.array("h", raw[:len(raw) // (2 * FRAME) * 2 * FRAME])
        return [math.sqrt(sum(s * s for s in data[i:i + FRAME]) / FRAME) for i in range(0, len(data), FRAME)]

    def close(self):
        self.parec.terminate()
        self.parec.wait(timeout=30)
        self.out.close()


def heard(levels, threshold=300):
    return any(v > threshold for v in levels)


def quiet_after_sound(levels, threshold=100, seconds=2.0):
    """Sound was heard, and the last `seconds` since are quiet."""
    n = int(seconds * 50)
    loud = [i for i, v in enumerate(levels) if v > threshold]
    return bool(loud) and len(levels) - 1 - loud[-1] >= n


def sounding_time(levels):
    """Seconds of frames above a tenth of the loudest frame's level."""
    peak = max(levels) if levels else 0
    return sum(1 for v in levels if v > peak / 10) / 50.0


def size(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


def settled(path, seconds=2.0, deadline=60):
    """Waits until the file stops growing for `seconds` (three SP blocks);
    its size then, or None."""
    last = [size(path), time.monotonic()]

    def still():
        now = size(path)
        if now != last[0]:
            last[:] = [now, time.monotonic()]
            return False
        return time.monotonic() - last[1] >= seconds
    return last[0] if wait_for(still, deadline, step=0.2) else None


class Run:
    def __init__(self, bin_dir, prefix):
        self.bin_dir, self.prefix = bin_dir, prefix
        self.work_file = os.path.join(bin_dir, "DATA", "vdata1.tmp")
        self.failures = []

    def fail(self, text):
        print("FAIL:", text)
        self.failures.append(text)

    def record_start(self, wid):
        """F7 in the main window; true once the first blocks are written."""
        if not focus(wid):
            self.fail("the main window did not take the focus")
            return False
        before = size(self.work_file)
        key("F7")
        if not wait_for(lambda: size(self.work_file) >= before + 2 * 512, 60):
            self.fail("recording wrote no blocks")
            return False
        return True

    def play_on_hot_key(self, sink, other, wid, work, name, png=None):
        """The hot key pressed while the other window has the focus; the
        captured levels of the whole playback."""
        if not focus(other):
            self.fail("the other window did not take the focus")
        if focused() == int(wid, 16):
            self.fail("Pellori kept the focus: the hot key would not be global")
        capture = Capture(sink, os.path.join(work, name + ".raw"))
        try:
            # The capture runs before the key is given.
            wait_for(lambda: size(capture.path) >= 2 * FRAME * 5, 30)
            key("ctrl+shift+F2")
            if not wait_for(lambda: heard(capture.levels()), 60, step=0.3):
                self.fail(f"{name}: no playback heard after the hot key")
                return []
            if png:
                picture(wid, png)
            if not wait_for(lambda: quiet_after_sound(capture.levels()), 120, step=0.5):
                self.fail(f"{name}: the playback did not end")
        finally:
            capture.close()
        levels = capture.levels()
        print(f"{name}: loudest {max(levels):.0f}, sounding {sounding_time(levels):.2f} s")
        return levels

    def choose_effect(self, wid, index):
        """Ctrl+E, the effect clicked as the user clicks it, a picture, OK."""
        # The key reaches only the window that has the focus: it is given
        # again when the focus was not taken or the dialog did not come.
        dialog = None
        for _ in range(3):
            if focus(wid):
                key("ctrl+e")
                dialog = wait_window(EFFECT_TITLE, 20)
                if dialog:
                    break
        if not dialog:
            self.fail("the voice effect dialog did not appear (focus on the main window: "
                      f"{focused() == int(wid, 16)})")
            return
        # The dialog's client area is 268 x 408 inside its frame.
        _, _, width, height = geometry(dialog)
        border = (width - 268) // 2
        top = height - 408 - border
        # The effect group at (8, 8); its 17 choices from 16 below its top,
        # 21 apart; OK at (182, 336), 75 x 25.
        click(dialog, border + 8 + 40, top + 8 + 16 + 21 * index + 10)
        picture(dialog, self.prefix + "-effect.png")
        click(dialog, border + 182 + 37, top + 336 + 12)
        if not wait_for(lambda: window_id(EFFECT_TITLE) is None, 60):
            self.fail("the voice effect dialog did not close on OK")

    def question(self, answer_key):
        """Answers the save question with a key ('Escape' cancels, 'n' says No)."""
        box = wait_window(QUESTION_TITLE, 60)
        if not box:
            self.fail("no save question on closing an unsaved recording")
            return False
        focus(box)
        key(answer_key)
        return wait_for(lambda: window_id(QUESTION_TITLE) is None, 60)

    def save_as(self, name):
        """Types the name into the real Save dialog and saves; the working
        file's bytes while the dialog shows (the recording has ended by
        then), or None."""
        dialog = wait_for(lambda: next(filter(None, map(window_id, SAVE_TITLES)), None), 60)
        if not dialog:
            self.fail("no Save dialog after Yes for a new document")
            return None
        with open(self.work_file, "rb") as f:
            kept = f.read()
        focus(dialog)
        subprocess.run(["xdotool", "type", "--delay", "60", name], check=True)
        key("Return")
        if not wait_for(lambda: window_id(SAVE_TITLES[0]) is None and window_id(SAVE_TITLES[1]) is None, 60):
            self.fail("the Save dialog did not close")
        return kept

    def close_with_no(self, program):
        """Alt+F4 during a recording, No: the program ends."""
        if self.record_start(window_id(MAIN_TITLE)):
            key("alt+F4")
            if self.question("n") and not end(program, 60):
                self.fail("the program did not end after No")


def main():
    bin_dir, prefix = test_folder(sys.argv[1], "pellori_rec_play"), sys.argv[2]
    ini = os.path.join(bin_dir, "PELLORI.INI")
    with open(ini, "wb") as f:
        f.write(b"[Main]\r\nMailProg=3\r\nMainLeft=20\r\nMainTop=20\r\n")
    sink = subprocess.run(["pactl", "get-default-sink"], capture_output=True, text=True, check=True).stdout.strip()
    subprocess.run(["pactl", "set-default-source", sink + ".monitor"], check=True)
    work = tempfile.mkdtemp()
    speech = os.path.join(work, "speech.wav")
    subprocess.run(["espeak-ng", "-v", "en-us", "-s", "150", "-w", speech,
                    "Please call me back before five o'clock tomorrow."], check=True)
    run = Run(bin_dir, prefix)
    program = start(bin_dir)
    other = None
    settings = ""
    try:
        wid = wait_for(lambda: window_id(MAIN_TITLE) or program.poll() is not None, 90)
        if not wid or wid is True:
            windows = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
            run.fail(f"the main window did not appear (program's exit code {program.poll()}); it said:\n"
                     + said(bin_dir) + "\nwindows:\n"
                     + "\n".join(line for line in windows.splitlines() if '"' in line))
            return

        # Record in HQ while the speech plays into the sink.
        if not run.record_start(wid):
            return
        speaking = subprocess.Popen(["paplay", "-d", sink, speech])
        try:
            # A picture while the meter shows the speech (the last one taken
            # when the speech ends before the device delivers it).
            def lit():
                picture(wid, prefix + "-recording.png")
                return colours(prefix + "-recording.png").get(LIT, 0) > 0 or speaking.poll() is not None
            wait_for(lit, 120, step=0.2)
        finally:
            if speaking.wait(timeout=120):
                run.fail("the speech could not be played into the sink")
        focus(wid)
        key("F5")
        recorded = settled(run.work_file)
        print(f"recorded: {recorded} bytes")
        if not recorded or recorded % 512:
            run.fail(f"the recording is not whole blocks: {recorded}")

        # Another program's window takes the focus; the hot key still
        # reaches Pellori. (Wine sees keys only while one of its windows has
        # the focus, so the other program is one of wine's own.)
        other = start(bin_dir, "notepad.exe")
        owid = wait_for(lambda: window_id("제목 없음 - 메모장") or window_id("Untitled - Notepad"), 90)
        if not owid:
            run.fail("the other window did not appear")
            return
        plain = run.play_on_hot_key(sink, owid, wid, work, "plain", prefix + "-playing.png")
        run.choose_effect(wid, ECHO)
        echo = run.play_on_hot_key(sink, owid, wid, work, "echo")
        if plain and echo and not sounding_time(echo) > sounding_time(plain) * 1.1:
            run.fail("the echo did not lengthen the playback")
        if size(run.work_file) != recorded:
            run.fail("playing changed the working file")

        # Always on top during a recording: the recording ends whole first,
        # and the window stays.
        if run.record_start(wid):
            key("ctrl+t")
            now = settled(run.work_file)
            if not now or now % 512 or now <= recorded:
                run.fail(f"always-on-top did not end the recording whole: {now}")
            if window_id(MAIN_TITLE) != wid:
                run.fail("the main window was replaced by always-on-top")
            recorded = now or recorded

        # Closing during a recording: the recording ends whole before the
        # question. Cancel keeps the program; No ends it.
        if run.record_start(wid):
            key("alt+F4")
            if run.question("Escape"):
                now = settled(run.work_file)
                if not now or now % 512 or now <= recorded:
                    run.fail(f"closing did not end the recording whole: {now}")
                if program.poll() is not None or window_id(MAIN_TITLE) != wid:
                    run.fail("Cancel did not keep the program")
        # Yes: the recording ends whole, then the real Save dialog takes a
        # name; the saved file is the whole working file, and the program
        # ends without working files.
        saved = os.path.join(bin_dir, "DATA", SAVED_NAME)
        if run.record_start(wid):
            key("alt+F4")
            kept = run.save_as(SAVED_NAME) if run.question("y") else None
            if not end(program, 60):
                run.fail("the program did not end after Yes and a save")
            if kept is not None:
                data = open(saved, "rb").read() if os.path.exists(saved) else b""
                if not data or len(data) % 512 or len(data) <= recorded or data != kept:
                    run.fail(f"the saved file is not the whole recording: {len(data)} bytes, "
                             f"{len(kept)} in the working file, {recorded} before")
                print(f"saved on closing: {len(data)} bytes")
            left = working_files(bin_dir)
            if left:
                run.fail(f"working files left after Yes: {left}")
            if os.path.exists(ini):
                with open(ini, "rb") as f:
                    settings = f.read().decode("cp949")
            if "StayOnTop=1" not in settings:
                run.fail("the settings do not keep always-on-top")

        # No, in a second start.
        if program.poll() is not None:
            program = start(bin_dir)
            if wait_window(MAIN_TITLE, 90):
                run.close_with_no(program)
            else:
                run.fail("the main window did not appear at the second start")
    finally:
        finish(run, program, other, ini, work)


def finish(run, program, other, ini, work):
    saved = os.path.join(run.bin_dir, "DATA", SAVED_NAME)
    if os.path.exists(saved):
        os.remove(saved)
    if other:
        other.kill()
        other.wait(timeout=60)
    killed = program.poll() is None
    if killed:
        # A failure above left the program running: it goes, whatever it shows.
        end(program, 0)
        run.fail("the program was still running at the end")
    if os.path.exists(ini):
        os.remove(ini)
    left = working_files(run.bin_dir)
    if left and not killed:
        run.fail(f"working files left behind: {left}")
    for name in left:  # a killed program's, not to be found by the next test
        os.remove(os.path.join(run.bin_dir, "DATA", name))
    shutil.rmtree(work, ignore_errors=True)
    for text in ended_badly():
        run.fail(text)
    print(f"pictures: {run.prefix}-recording.png {run.prefix}-playing.png {run.prefix}-effect.png")
    sys.exit(1 if run.failures else 0)


if __name__ == "__main__":
    main()
