#!/usr/bin/env python3
"""The real Pellori.exe under wine with the Korean locale, its file commands
chosen from the keyboard and answered in wine's real common dialogs and
boxes, found and filled from outside (through Win32 from another process of
the same wine session):

- Open of a voice file (.dvf) and of a self-playing file (.exe, file type
  chosen in the dialog);
- Save As to a voice file, and to a self-playing file named without an
  extension under the player's file type;
- Save As over an existing file: the program's question, which names the
  file, answered Yes;
- damaged files opened through the dialog: the program's box, closed from
  outside, and the program goes on (a good file opens after them).

Every file written is checked here, on the Linux side, byte by byte: the
voice blocks, and for a self-playing file the player copied whole, the
12-byte header with mode, effect and slider, and the length 98316 + 512 N.

    file_dialogs_e2e.py <bin folder> <window_probe.exe> <self-playing speech file>"""
import os
import shutil
import subprocess
import sys
import tempfile

from wine_windows import (WINE_RUN, closed, end, ended_badly, ending, focus, key, reading, said, start, test_folder,
                          wait_for, wine_env, working_files)

PLAYER_BYTES = 98304
OPEN_TITLE = "열기"
SAVE_TITLES = ("다른 이름으로 저장", "Save As")  # wine's common dialog, Korean or not
REPLACE_TITLES = ("확인",)  # the program's question before it replaces a file
REPLACE = "이(가) 이미 있습니다.\r바꾸시겠습니까?"
ERROR_OPEN = "파일을 열 수 없습니다!\r(파일 포맷이 이상합니다.)"
IDOK, IDYES = 1, 6


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class Run:
    def __init__(self, bin_dir, probe_exe, work):
        self.bin_dir, self.probe_exe, self.work = bin_dir, probe_exe, work
        self.failures = []

    def fail(self, text):
        print("FAIL:", text)
        self.failures.append(text)

    def probe(self, *args, timeout=120):
        """window_probe's exit code and what it printed; a probe that does
        not end in time (wine has been seen to stall a process started in
        the same moment as another) counts as finding nothing."""
        try:
            r = subprocess.run([WINE_RUN, self.probe_exe, *args], capture_output=True, env=wine_env(), timeout=timeout)
        except subprocess.TimeoutExpired:
            print(f"window_probe {args[0]} did not end in {timeout} s")
            return 1, ""
        return r.returncode, r.stdout.decode("utf-8", "replace").replace("\r\n", "\n").rstrip("\n")

    def main_window(self):
        """The X window of the program's main window, as '0x...', or None."""
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", r"^Quillon \["],
                             capture_output=True, text=True).stdout.split()
        return hex(int(ids[-1])) if ids else None

    def main_window_shown(self, program, seconds=90):
        """Waits for the main window from the X side, before any probe
        starts; false, and a failure, when it did not come or the program
        ended first."""
        shown = wait_for(lambda: self.main_window() or program.poll() is not None, seconds)
        code = program.poll()
        if not shown or code is not None:
            self.fail(f"the main window did not appear (exit code {code}); it said:\n{said(self.bin_dir)}")
            return False
        return True

    def closes(self, program):
        """Closes the main window as its close box does: the program must
        end by itself, well, within a minute (a question or a box left up
        would keep it). A program that wine itself started may end with
        status 0 after an unhandled exception: wine's word on it fails too."""
        if self.probe("close", "Quillon [")[0] != 0:
            code = program.poll()
            self.fail("no main window to close at the end" + ("" if code is None else f": the program {ending(code)}"))
            return
        failure = closed(program, "the program", 60)
        words = said(self.bin_dir)
        if failure or "nhandled" in words:
            self.fail(f"{failure or 'the program crashed'}; it said:\n{words}")

    def caption(self):
        code, text = self.probe("caption", "Quillon [")
        return text if code == 0 else None

    def expect_caption(self, want, what, seconds=60):
        """Waits for the main window's title to become want (a box that is
        closing, or a file being read, may hold it back for a while);
        a failure names the one title that was read last."""
        seen = reading(self.caption, want, seconds)
        if seen != want:
            self.fail(f"{what} shows '{seen}'")

    def command(self, *keys):
        """Keys typed into the main window, as its user chooses a command
        (wine keeps a program's menus to itself: no other process can
        choose an item); false when the window cannot take the focus."""
        wid = self.main_window()
        if not wid or not focus(wid):
            self.fail(f"the main window did not take the focus for {keys}")
            return False
        for k in keys:
            key(k)
        return True

    def file_dialog(self, titles, name, filter_index):
        """Fills the open or save dialog with a name in the test's folder."""
        path = windows_path(os.path.join(self.work, name))
        dialog_shown = lambda: next((t for t in titles if self.probe("file", "Quillon", t, path,
                                                                     str(filter_index), "1")[0] == 0), None)
        if not wait_for(dialog_shown, 60, step=0.2):
            self.fail(f"no file dialog {titles} for {name}")
            return False
        return True

    def open(self, name, filter_index=1):
        return self.command("ctrl+o") and self.file_dialog((OPEN_TITLE,), name, filter_index)

    def save_as(self, name, filter_index):
        # The menu bar (Alt), its file menu opened, the item's letter.
        return self.command("alt", "Down", "a") and self.file_dialog(SAVE_TITLES, name, filter_index)

    def box(self, titles, button):
        """The text of the program's box (one of the titles), once it has
        been answered with the button; None when no box came."""
        for _ in range(60):
            for title in titles:
                code, text = self.probe("box", "Quillon", title, str(button), "1")
                if code == 0:
                    return text.replace("\n", "\r")
        return None

    def box_says(self, titles, want, what):
        """The program's box (one of the titles), answered with OK; its text
        must begin with want."""
        text = self.box(titles, IDOK)
        if text is None:
            self.fail(f"{what}: no box")
        elif not text.startswith(want):
            self.fail(f"{what}: box {text!r}")
        else:
            print(f"{what}: {text!r}")


def check_self_playing(run, path, player, blocks, mode, effect, slider):
    """The layout of a self-playing file: the player whole, the header, the
    blocks, nothing else."""
    name = os.path.basename(path)
    if not os.path.exists(path):
        run.fail(f"{name} was not written")
        return
    data = read(path)
    if len(data) != PLAYER_BYTES + 12 + len(blocks):
        run.fail(f"{name}: {len(data)} bytes, not 98316 + {len(blocks)}")
    if data[:PLAYER_BYTES] != player:
        run.fail(f"{name}: the player is not the program's tessio.exe")
    header = data[PLAYER_BYTES:PLAYER_BYTES + 12]
    want = b"VELTODF\0" + bytes([mode, 30, effect, slider])
    if header != want:
        run.fail(f"{name}: header {header!r}, not {want!r}")
    if data[PLAYER_BYTES + 12:] != blocks:
        run.fail(f"{name}: the voice blocks differ")
    print(f"{name}: {len(data)} bytes, header {header[8:].hex()}")


def steps(run, program, work, player, blocks, speech_header):
    sp, hall, hall_slider = speech_header
    if not run.main_window_shown(program):
        return

    # Open a voice file.
    if run.open("메모.dvf"):
        run.expect_caption("Quillon [메모.dvf]", "opening 메모.dvf")

    # Save As a voice file under its own file type.
    copy = os.path.join(work, "복사.dvf")
    if run.save_as("복사.dvf", 1):
        run.expect_caption("Quillon [복사.dvf]", "saving 복사.dvf")
    if not os.path.exists(copy) or read(copy) != blocks:
        run.fail("복사.dvf is not the opened voice blocks")

    # Save As a self-playing file: a name without an extension under the
    # player's file type gets ".exe"; a voice file's effect is none, its
    # slider 80.
    if run.save_as("재생기", 2):
        run.expect_caption("Quillon [재생기.exe]", "saving 재생기 as a self-playing file")
    check_self_playing(run, os.path.join(work, "재생기.exe"), player, blocks, sp, 0, 80)

    # Open a self-playing file, then Save As another: its effect and
    # slider go along.
    if run.open("소리.exe", 2):
        run.expect_caption("Quillon [소리.exe]", "opening 소리.exe")
    if run.save_as("다시.exe", 2):
        run.expect_caption("Quillon [다시.exe]", "saving 다시.exe")
    check_self_playing(run, os.path.join(work, "다시.exe"), player, blocks, sp, hall, hall_slider)

    # Save As over an existing file: the program asks, Yes replaces it.
    write(copy, b"old")
    if run.save_as("복사.dvf", 1):
        question = run.box(REPLACE_TITLES, IDYES)
        if question != windows_path(copy) + REPLACE:
            run.fail(f"the question before replacing 복사.dvf was {question!r}")
        print(f"replacing 복사.dvf: {question!r} answered Yes")
        run.expect_caption("Quillon [복사.dvf]", "replacing 복사.dvf")
    if read(copy) != blocks:
        run.fail("복사.dvf was not replaced by the voice blocks")

    # Damaged files: the box, answered from outside; the document stays.
    for name, filter_index in (("짧은.dvf", 1), ("남의.exe", 2), ("모드7.exe", 2)):
        if not run.open(name, filter_index):
            continue
        text = run.box((OPEN_TITLE,), IDOK)
        if text != ERROR_OPEN:
            run.fail(f"{name}: box {text!r}, not the open error")
        code = program.poll()
        if code is not None:
            run.fail(f"{name}: the program ended (code {code})")
            return
        # The title is read once the box has gone and the program has
        # settled: while the box closes it may be out of reach for a moment.
        run.expect_caption("Quillon [복사.dvf]", f"{name}: the document")
        print(f"{name}: refused")
    # ... and the program still opens a good file.
    if run.open("메모.dvf"):
        run.expect_caption("Quillon [메모.dvf]", "after the damaged files, opening 메모.dvf")
    if read(os.path.join(work, "메모.dvf")) != blocks:
        run.fail("opening and saving changed 메모.dvf")

    # The program ends when its window is closed, leaving no working files.
    run.closes(program)


def read_fixtures(bin_dir, speech_exe):
    """The player beside the program, the self-playing speech file, its
    voice blocks and its header's (mode, effect, slider)."""
    player = read(os.path.join(bin_dir, "Tessio.exe"))
    speech = read(speech_exe)
    blocks = speech[PLAYER_BYTES + 12:]
    header = (speech[PLAYER_BYTES + 8], speech[PLAYER_BYTES + 10], speech[PLAYER_BYTES + 11])
    if len(player) != PLAYER_BYTES or not blocks or len(blocks) % 512:
        sys.exit("the fixtures are not a player and a self-playing file")
    return player, speech, blocks, header


def write_settings(bin_dir):
    """Settings of an earlier start, so that no mail program dialog comes;
    their path."""
    ini = os.path.join(bin_dir, "PELLORI.INI")
    write(ini, b"[Main]\r\nMailProg=3\r\nMainLeft=20\r\nMainTop=20\r\n")
    return ini


def judged(run, program, steps, ini, work):
    """Runs the steps; then, however they ended, ends the program, fails a
    program still running or one that left working files or ended badly,
    removes the test's files and exits with the verdict."""
    try:
        steps()
    finally:
        killed = program.poll() is None
        if killed:
            end(program, 0)
            run.fail("the program was still running at the end")
        left = working_files(run.bin_dir)
        if left and not killed:
            run.fail(f"working files left behind: {left}")
        for name in left:
            os.remove(os.path.join(run.bin_dir, "DATA", name))
        if os.path.exists(ini):
            os.remove(ini)
        shutil.rmtree(work, ignore_errors=True)
        for text in ended_badly():
            run.fail(text)
    sys.exit(1 if run.failures else 0)


def script(test_name, run_class, files, steps, args=()):
    """A whole script, given on its command line the bin folder,
    window_probe.exe and the self-playing speech file: the program folder's
    own copy for test_name, with the settings of an earlier start; the
    test's folder, holding files(player, speech, blocks) (names and their
    bytes); the program started with args (names in the test's folder) and
    steps(run, program, the test's folder, player, blocks, header) driving
    it; judged."""
    bin_dir, probe_exe, speech_exe = (os.path.abspath(a) for a in sys.argv[1:4])
    bin_dir = test_folder(bin_dir, test_name)
    player, speech, blocks, header = read_fixtures(bin_dir, speech_exe)
    work = tempfile.mkdtemp(prefix=test_name.replace("_", "-") + "-")
    for name, data in files(player, speech, blocks).items():
        write(os.path.join(work, name), data)
    ini = write_settings(bin_dir)
    run = run_class(bin_dir, probe_exe, work)
    program = start(bin_dir, args=tuple(windows_path(os.path.join(work, a)) for a in args))
    judged(run, program, lambda: steps(run, program, work, player, blocks, header), ini, work)


def main():
    script("pellori_file_dialogs", Run,
           lambda player, speech, blocks: {
               "메모.dvf": blocks,
               "소리.exe": speech,
               "짧은.dvf": b"\x5a" * 100,  # not empty, shorter than a block
               "남의.exe": player + b"WRONGMAG\0\x1e\0\0" + blocks,
               "모드7.exe": player + b"VELTODF\0\x07\x1e\0\0" + blocks,
           }, steps)


if __name__ == "__main__":
    main()
