#!/usr/bin/env python3
"""The real Pellori.exe under wine with the Korean locale, started with a
self-playing file that it saved itself, and told to close from outside (or
handed a file by a second start) while its Save As command waits in a
dialog:

- the self-playing file named on the command line opens as itself: the
  working file holds its voice blocks and nothing else, and Save As of it
  as a self-playing file writes the same blocks with the same mode, effect
  and slider;
- Save As with the player's file type over an existing name asks about the
  file it will write (memo.dvf becomes memo.dvf.exe); No goes back to the
  dialog and nothing is written;
- the main window's close message (its close box, End task) and the
  taskbar's Close (the system command to the application window), while
  the Save As dialog and while its question before replacing a file are
  open, are not acted on: the program runs on with its recording, and the
  target keeps its bytes (No, Cancel) or takes the whole recording (Yes);
- a second start with a file while Save As is open: the file is not
  opened under the dialog; the name chosen then receives the recording the
  user was saving, and only after that does the file handed over open;
- afterwards the program closes as usual and leaves no working file.

Every file is checked on the Linux side, byte by byte.

    dialog_close_e2e.py <bin folder> <window_probe.exe> <self-playing speech file>"""
import os

from file_dialogs_e2e import REPLACE, SAVE_TITLES, Run, check_self_playing, read, script, windows_path, write
from wine_windows import end, said, start, wait_for, working_files

QUESTION = "확인"
PLAYING_TITLE = "재생: Quillon"
IDYES, IDNO = 6, 7


class DialogRun(Run):
    def shown(self, titles, seconds=60):
        """The title of the first of the windows titled so that is on show
        within the time; None."""
        return wait_for(lambda: next((t for t in titles if self.probe("wait", t, "1")[0] == 0), None), seconds,
                        step=0.3)

    def gone(self, title, what):
        if not wait_for(lambda: self.probe("wait", title, "0")[0] != 0, 60, step=0.3):
            self.fail(f"{what}: '{title}' stayed")

    def close_from_outside(self, what):
        """The main window's close message and the taskbar's Close, posted
        now: the program's thread takes them before whatever is posted to
        it later (the dialog's buttons)."""
        if self.probe("close", "Quillon [")[0] != 0 or self.probe("taskclose", "Quillon")[0] != 0:
            self.fail(f"{what}: the close messages found no window")

    def cancel_save_dialog(self, what):
        found = self.shown(SAVE_TITLES)
        if not found:
            self.fail(f"{what}: no save dialog to cancel")
            return
        self.probe("cancel", found)
        self.gone(found, what)

    def still_running(self, program, caption, what):
        code = program.poll()
        if code is not None:
            self.fail(f"{what}: the program ended (code {code}); it said:\n{said(self.bin_dir)}")
            return False
        self.expect_caption(caption, what)
        return True


def working_file(bin_dir):
    names = [n for n in working_files(bin_dir) if n.startswith("vdata")]
    return read(os.path.join(bin_dir, "DATA", names[0])) if len(names) == 1 else None


def handed_over(run, program, work, blocks):
    other = os.path.join(work, "다른.dvf")
    other_blocks = b"\x5a" * 1024  # two SP blocks
    write(other, other_blocks)
    saved = os.path.join(work, "저장.dvf")
    what = "a file handed over during Save As"
    failures = len(run.failures)
    if not (run.command("alt", "Down", "a") and run.shown(SAVE_TITLES)):
        run.fail(f"{what}: no save dialog")
        return
    second = start(run.bin_dir, args=(windows_path(other),), label="second Pellori.exe")
    if not end(second, 60):
        run.fail(f"{what}: the second start did not end")
    if not run.still_running(program, "Quillon [대상.dvf]", f"{what}, while the dialog is open"):
        return
    if working_file(run.bin_dir) != blocks:
        run.fail(f"{what}: the working file lost the recording while the dialog was open")
    if not run.file_dialog(SAVE_TITLES, "저장.dvf", 1):
        return
    run.expect_caption("Quillon [다른.dvf]", f"{what}, once the save was done")
    data = read(saved) if os.path.exists(saved) else None
    if data != blocks:
        run.fail(f"{what}: 저장.dvf has {None if data is None else len(data)} bytes, not the recording's {len(blocks)}")
    if working_file(run.bin_dir) != other_blocks:
        run.fail(f"{what}: the working file is not the file handed over")
    if len(run.failures) == failures:
        print(f"{what}: 저장.dvf has the recording's {len(data)} bytes, then 다른.dvf opened")


def steps(run, program, work, player, blocks, speech_header):
    sp, hall, hall_slider = speech_header
    if not run.main_window_shown(program):
        return

    # The self-playing file of the command line: its blocks, played to
    # their end (the window shows after the file was opened and its
    # playback started).
    run.expect_caption("Quillon [소리.exe]", "the command line's self-playing file")
    if not wait_for(lambda: run.probe("caption", PLAYING_TITLE)[0] != 0, 120, step=0.5):
        run.fail("the opened file was still playing after two minutes")
    work_bytes = working_file(run.bin_dir)
    if work_bytes != blocks:
        run.fail(f"the working file holds {None if work_bytes is None else len(work_bytes)} bytes, "
                 f"not the file's {len(blocks)} bytes of voice blocks")
    if run.save_as("다시", 2):
        run.expect_caption("Quillon [다시.exe]", "saving the opened file as 다시.exe")
    check_self_playing(run, os.path.join(work, "다시.exe"), player, blocks, sp, hall, hall_slider)

    # The player's file type asks about the name it writes.
    memo, memo_exe = os.path.join(work, "메모.dvf"), os.path.join(work, "메모.dvf.exe")
    write(memo, b"memo")
    write(memo_exe, b"memo.exe")
    if run.save_as("메모.dvf", 2):
        text = run.box((QUESTION,), IDNO)
        want = windows_path(memo_exe) + REPLACE
        if text != want:
            run.fail(f"Save As 메모.dvf as a self-playing file asked {text!r}, not {want!r}")
        print(f"Save As 메모.dvf, player's file type: {text!r} answered No")
        run.cancel_save_dialog("after No to replacing 메모.dvf.exe")
    if read(memo) != b"memo" or read(memo_exe) != b"memo.exe":
        run.fail("No to the question changed 메모.dvf or 메모.dvf.exe")

    # Closes while the Save As dialog is open, which is then cancelled.
    target = os.path.join(work, "대상.dvf")
    old = bytes(range(256)) * 50  # 12,800 bytes of another recording
    write(target, old)
    if run.command("alt", "Down", "a") and run.shown(SAVE_TITLES):
        run.close_from_outside("the Save As dialog")
        run.cancel_save_dialog("the Save As dialog after the closes")
    if not run.still_running(program, "Quillon [다시.exe]", "closed during the Save As dialog"):
        return
    if working_file(run.bin_dir) != blocks:
        run.fail("closed during the Save As dialog: the working file lost the recording")
    data = read(target)
    if data != old:
        run.fail(f"closed during the Save As dialog: 대상.dvf has {len(data)} bytes, not its own {len(old)}")
    print("closed during the Save As dialog, then cancelled: the program runs on with its recording")

    # Closes while the dialog and then its question are open: No, then Yes.
    for answer in (IDNO, IDYES):
        what = f"closed during the question, answered {'Yes' if answer == IDYES else 'No'}"
        if not (run.command("alt", "Down", "a") and run.shown(SAVE_TITLES)):
            run.fail(f"{what}: no save dialog")
            continue
        run.close_from_outside(what)
        if not run.file_dialog(SAVE_TITLES, "대상.dvf", 1):
            continue
        if not run.shown((QUESTION,)):
            run.fail(f"{what}: no question before replacing 대상.dvf")
            continue
        run.close_from_outside(what)
        text = run.box((QUESTION,), answer)
        if text != windows_path(target) + REPLACE:
            run.fail(f"{what}: the question was {text!r}")
        if answer == IDNO:
            run.cancel_save_dialog(what)
            caption, want, whose = "Quillon [다시.exe]", old, "its own"
        else:
            caption, want, whose = "Quillon [대상.dvf]", blocks, "the recording's"
        if not run.still_running(program, caption, what):
            return
        data = read(target)
        if data != want:
            run.fail(f"{what}: 대상.dvf has {len(data)} bytes, not {whose} {len(want)}")
        if working_file(run.bin_dir) != blocks:
            run.fail(f"{what}: the working file lost the recording")
        print(f"{what}: 대상.dvf has {len(data)} bytes")

    # A second start hands over its file while Save As is open: the save
    # takes the recording the user was saving, then the file opens.
    handed_over(run, program, work, blocks)

    # Nothing is waiting any more: the close closes.
    run.closes(program)


def main():
    script("pellori_dialog_close", DialogRun, lambda player, speech, blocks: {"소리.exe": speech}, steps,
           args=("소리.exe",))


if __name__ == "__main__":
    main()
