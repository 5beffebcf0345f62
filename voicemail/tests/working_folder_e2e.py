#!/usr/bin/env python3
"""The real Pellori.exe under wine with the Korean locale, whose working
folder DATA cannot take a recording, opening the user's recordings and
saving them from the keyboard:

- DATA cannot be written (a file of that name stands where the folder
  should be): no recording can be opened;
- DATA is full: the program runs with a limit on the size of the files it
  writes (4 KB), and, where this machine lets the test mount one, with DATA
  on a small file system of its own with 8 KB free. A short recording (1 KB)
  fits, a long one (12 KB) does not.

In each, the long recording named on the command line cannot be opened:
one box says so, the window keeps "Quillon [새파일]", nothing plays, and
Save (Ctrl+S) of that new, empty document says in one box that nothing is
recorded. Then the short recording is opened (Ctrl+O; where it fits), and
opening the long one fails again: one box, and the window keeps the short
one's name. Save (Ctrl+S) writes the short recording whole over its file
(changed on disk meanwhile, so that the save shows). Both files are checked
byte by byte on the Linux side: the long one is never touched. Each box is
the only one: the key that follows it reaches the main window.

    working_folder_e2e.py <bin folder> <window_probe.exe> <self-playing speech file>"""
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

from file_dialogs_e2e import OPEN_TITLE, PLAYER_BYTES, Run, read, windows_path, write, write_settings
from wine_windows import WINE, end, reading, said_path, test_folder, wine_env

NEW_CAPTION = "Quillon [새파일]"
BOX_TITLES = (OPEN_TITLE, "경고", "Quillon")  # whichever box comes, it is read
LOAD_FAILED = "파일을 열지 못했습니다!\r"
NOTHING_RECORDED = "녹음된 내용이 없습니다."
IDOK = 1
FILE_LIMIT = 4096
FREE_ON_SMALL_DISK = 8192


def limited_start(bin_dir, argument, file_limit):
    """The program started as wine_windows.start does, with its command-line
    argument (when there is one) and, when file_limit is set, no file it writes growing past
    that many bytes (a write beyond fails as on a full disk, instead of
    ending the program). It starts wine itself rather than wine-run, whose
    own start of the program gives the file-size signal back its default
    action: a crash is told from wine's own line in what it said, as
    Run.closes judges it."""
    def limit():
        if file_limit:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, file_limit))
    with open(said_path(bin_dir, "Pellori.exe"), "wb") as err:
        return subprocess.Popen([WINE, "Pellori.exe"] + ([argument] if argument else []), cwd=bin_dir, env=wine_env(),
                                stdout=subprocess.DEVNULL, stderr=err, preexec_fn=limit)


class SmallDisk:
    """A small file system of its own, mounted for the test and filled up to
    `free` bytes; None from mount() where mounting is not allowed."""
    def __init__(self, free=FREE_ON_SMALL_DISK):
        self.path = tempfile.mkdtemp(prefix="pellori-small-disk-")
        self.mounted = False
        self.free = free

    def mount(self):
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", self.path], capture_output=True)
        if r.returncode != 0:
            return None
        self.mounted = True
        filler = os.path.join(self.path, "filler")
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(fd, b"\0" * 4096) > 0:
                pass
        except OSError:
            pass
        finally:
            os.close(fd)
        os.truncate(filler, max(0, os.path.getsize(filler) // 4096 * 4096 - self.free))
        return self.path

    def remove(self):
        if self.mounted:
            subprocess.run(["umount", self.path], capture_output=True)
        shutil.rmtree(self.path, ignore_errors=True)


def one_box(run, what):
    """The program's box, answered; its text must say that the file could
    not be opened."""
    run.box_says(BOX_TITLES, LOAD_FAILED, what)


def save_says_nothing_is_recorded(run, what):
    """Ctrl+S in a new document that holds no recording: one box says so.
    The key reaches the main window only when no other box is up."""
    if not run.command("ctrl+s"):
        return
    text = run.box(("Quillon",), IDOK)
    if text != NOTHING_RECORDED:
        run.fail(f"{what}: Ctrl+S brought {'no box' if text is None else repr(text)} (a second box?)")


def steps(run, program, work, short, long, short_fits):
    short_path, long_path = os.path.join(work, "짧은.dvf"), os.path.join(work, "긴.dvf")

    # The long recording named on the command line: its box comes while the
    # window is first shown.
    one_box(run, "the command line's recording")
    if not run.main_window_shown(program):
        return
    run.expect_caption(NEW_CAPTION, "after the failed start")
    save_says_nothing_is_recorded(run, "the new document")
    run.expect_caption(NEW_CAPTION, "after Save of the new document")

    # The short recording, then the long one through the open dialog.
    if run.open("짧은.dvf"):
        if short_fits:
            run.expect_caption("Quillon [짧은.dvf]", "opening the short recording")
        else:
            one_box(run, "the short recording")
            run.expect_caption(NEW_CAPTION, "after the short recording failed")
    if run.open("긴.dvf"):
        one_box(run, "the long recording")
    if short_fits:
        run.expect_caption("Quillon [짧은.dvf]", "after the long recording failed")
        # Changed on disk meanwhile: Save puts the recording back whole.
        write(short_path, b"changed")
        if run.command("ctrl+s"):
            saved = reading(lambda: read(short_path), short, 60, step=0.3)
            if saved != short:
                run.fail(f"Save left 짧은.dvf with {len(saved)} bytes, not the recording's {len(short)}")
    else:
        run.expect_caption(NEW_CAPTION, "after the long recording failed")
        save_says_nothing_is_recorded(run, "the new document, again")
    untouched = read(long_path)
    if untouched != long:
        run.fail(f"긴.dvf changed: {len(untouched)} bytes, not {len(long)}")

    # The program ends when its window is closed.
    run.closes(program)


def limited_run(name, bin_dir, probe_exe, work, argument, prepare, steps, free=FREE_ON_SMALL_DISK):
    """One start of the program in bin_dir, with its command-line argument
    (or none), its working folder made by prepare(bin folder, a SmallDisk
    with `free` bytes free), which answers (size limit or None, what the
    steps are told) or None to skip; steps(run, program, what they are
    told) drive it. A program still running at the end fails and is ended;
    the disk and the folder `work` go. The failures found."""
    disk = SmallDisk(free)
    run = Run(bin_dir, probe_exe, work)
    try:
        setting = prepare(bin_dir, disk)
        if setting is None:
            print(f"{name}: not possible on this machine, skipped")
            return []
        file_limit, told = setting
        program = limited_start(bin_dir, argument, file_limit)
        try:
            steps(run, program, told)
        finally:
            if program.poll() is None:
                end(program, 0)
                run.fail("the program was still running at the end")
    finally:
        disk.remove()
        shutil.rmtree(work, ignore_errors=True)
    return [f"{name}: {f}" for f in run.failures]


def case_folders(name, bin_src, test_name):
    """Announces a case; its own copy of the program folder, holding the
    settings of an earlier start, and an empty folder for the test's files
    (which limited_run removes)."""
    print(f"--- {name}")
    bin_dir = test_folder(bin_src, test_name)
    write_settings(bin_dir)
    return bin_dir, tempfile.mkdtemp(prefix=test_name.replace("_", "-") + "-")


def every_case(cases, case):
    """case(*row) for every row of cases, each answering its failures;
    exits with the verdict on them all."""
    failures = [f for row in cases for f in case(*row)]
    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures else 0)


def case(name, bin_src, probe_exe, blocks, prepare):
    """One start of the program with a working folder made by prepare(bin
    folder), which answers (size limit or None, whether the short recording
    fits) or None to skip. The failures found."""
    bin_dir, work = case_folders(name, bin_src, "pellori_working_folder")
    short, long = blocks[:1024], blocks * 4
    write(os.path.join(work, "짧은.dvf"), short)
    write(os.path.join(work, "긴.dvf"), long)
    return limited_run(name, bin_dir, probe_exe, work, windows_path(os.path.join(work, "긴.dvf")), prepare,
                       lambda run, program, short_fits: steps(run, program, work, short, long, short_fits))


def unwritable(bin_dir, disk):
    write(os.path.join(bin_dir, "DATA"), b"not a folder")
    return None, False


def size_limit(bin_dir, disk):
    return FILE_LIMIT, True


def small_disk(bin_dir, disk):
    path = disk.mount()
    if not path:
        return None
    os.symlink(path, os.path.join(bin_dir, "DATA"))
    return None, True


def main():
    bin_src, probe_exe, speech_exe = (os.path.abspath(a) for a in sys.argv[1:4])
    speech = read(speech_exe)
    blocks = speech[PLAYER_BYTES + 12:]
    if len(blocks) < 2048 or len(blocks) % 512:
        sys.exit("the fixture is not a self-playing file of at least four blocks")
    every_case((("DATA cannot be written", unwritable), ("files limited to 4 KB", size_limit),
                ("DATA on a small disk", small_disk)),
               lambda name, prepare: case(name, bin_src, probe_exe, blocks, prepare))


if __name__ == "__main__":
    main()
