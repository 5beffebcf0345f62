#!/usr/bin/env python3
"""The real Pellori.exe under wine with the Korean locale, recording while
its working folder DATA has no room for the whole take, or none at all:

- a take inserted at the start of a recording of 30 distinct blocks
  (15,360 bytes) while the files the program writes may not grow past
  16,896 bytes (a limit on the size of its files), and, where this machine
  lets the test mount one, while DATA is a 64 KB file system of its own with
  32 KB free. The take is recorded until several of its blocks are in the
  working file (over the old ones, whose copy the scratch file holds), then
  stopped (F5). Only part of it fits: one box says so, and that the old
  recording is all there; the working file holds the first blocks of the
  take and then all 30 old blocks in their order, nothing else; Save
  (Ctrl+S) writes exactly that over the file, and the window then closes
  without a question;
- DATA cannot be written (a file of that name stands where the folder
  should be): two recordings fail with one box each; the new document stays
  as it was: Save (Ctrl+S), Save As and mail each say in one box that
  nothing is recorded, and neither ask for a name nor write or send
  anything; a recording in the test's folder is untouched, and the window
  closes without a question.

Each box is the only one: the key that follows it reaches the main window.

    recording_room_e2e.py <bin folder> <window_probe.exe> <self-playing speech file>"""
import os
import subprocess
import sys

from file_dialogs_e2e import PLAYER_BYTES, read, write
from wine_windows import reading, wait_for
from working_folder_e2e import NEW_CAPTION, case_folders, every_case, limited_run, small_disk, unwritable

OLD_BLOCKS = 30
FILE_LIMIT = OLD_BLOCKS * 512 + 3 * 512  # room for three blocks of the take
FREE_ON_SMALL_DISK = 32768
RECORD_KEYS = ("F6", "F7", "F8")  # SP, HQ, SHQ: only the document's own mode records
WARNING = "경고"
TAKE_CUT = ("디스크의 빈 영역이 부족합니다!\r"
            "(새 녹음은 들어갈 수 있는 만큼만 넣었고, 원래 녹음은 그대로 있습니다.)")
NOT_RECORDED = "녹음하지 못했습니다!\r(작업 폴더에 쓸 수 없거나 디스크의 빈 영역이 부족합니다.)\r"
NOTHING_RECORDED = "녹음된 내용이 없습니다."
MAIL_KEYS = ("alt", "Right", "Right", "Right", "Right", "Down", "s")  # 보내기 > 음성편지 보내기
SAVE_AS_KEYS = ("alt", "Down", "a")  # 파일 > 다른 이름으로 저장


def old_recording(first):
    """30 distinct blocks: the fixture's first voice block, which gives the
    recording its mode, then blocks that each say their number."""
    blocks = [first]
    for n in range(1, OLD_BLOCKS):
        blocks.append(bytes((n * 37 + i * 11) % 256 for i in range(512)))
    return blocks


def take_too_long(run, program, work, blocks, record_key, fits):
    """Opens sw.dvf, records at its start until blocks of the take are in
    the working file, stops; `fits`: the blocks of the take that have room
    (None: at least one, fewer than were recorded)."""
    old = b"".join(blocks)
    sw = os.path.join(work, "sw.dvf")
    work_file = os.path.join(run.bin_dir, "DATA", "vdata1.tmp")
    if not run.main_window_shown(program):
        return
    if not run.open("sw.dvf"):
        return
    run.expect_caption("Quillon [sw.dvf]", "opening sw.dvf")
    if read(work_file) != old:
        run.fail("the working file is not sw.dvf after opening it")
        return

    # The bar is at the start: the take overwrites the old blocks there, one
    # by one, as it is recorded. Four of them, then the stop, which records
    # one more.
    def overwritten():
        now = read(work_file)
        return all(now[i * 512:(i + 1) * 512] != blocks[i] for i in range(4))
    if not run.command(record_key):
        return
    if not wait_for(overwritten, 90, step=0.2):
        run.fail("recording did not write four blocks")
        return
    if not run.command("F5"):
        return
    run.box_says((WARNING,), TAKE_CUT, "the take that did not fit")

    data = read(work_file)
    kept = len(data) // 512 - OLD_BLOCKS
    if len(data) % 512 or kept < 0 or data[kept * 512:] != old:
        run.fail(f"the working file ({len(data)} bytes) is not the take's first blocks and then all 30 old ones")
        return
    taken = [data[i * 512:(i + 1) * 512] for i in range(kept)]
    if any(b in blocks for b in taken):
        run.fail("an old block stands among the take's")
    if fits is not None and kept != fits:
        run.fail(f"{kept} blocks of the take were kept where {fits} fit")
    if not 0 < kept < 5:
        run.fail(f"{kept} blocks of the take were kept: not the part of the five or more recorded that fit")
    print(f"kept {kept} blocks of the take before the 30 old ones")

    # Save writes the document: every old block, in order, behind the take's.
    write(sw, b"changed")
    if run.command("ctrl+s"):
        saved = reading(lambda: read(sw), data, 60, step=0.3)
        if saved != data:
            run.fail(f"Save left sw.dvf with {len(saved)} bytes, not the document's {len(data)}")
    run.closes(program)  # without a question


def nothing_recorded(run, program, work, memo):
    """DATA cannot be written: recordings fail; nothing to save or send."""
    if not run.main_window_shown(program):
        return
    # A new document records in any mode, before a failed recording and after.
    for key in ("F7", "F8"):
        if run.command(key):
            run.box_says((WARNING,), NOT_RECORDED, f"recording with {key}")
        run.expect_caption(NEW_CAPTION, f"after recording with {key}")
    for what, keys in (("Save", ("ctrl+s",)), ("Save As", SAVE_AS_KEYS), ("mail", MAIL_KEYS)):
        if run.command(*keys):
            run.box_says(("Quillon",), NOTHING_RECORDED, what)
    if read(os.path.join(work, "memo.dvf")) != memo:
        run.fail("memo.dvf changed")
    run.closes(program)  # without a question


def case(name, bin_src, probe_exe, prepare, steps):
    """One start of the program in a folder of its own, with a working
    folder made by prepare (as limited_run takes it); steps(run, program,
    the test's folder). The failures found."""
    bin_dir, work = case_folders(name, bin_src, "pellori_recording_room")
    return limited_run(name, bin_dir, probe_exe, work, None, prepare,
                       lambda run, program, _: steps(run, program, work), FREE_ON_SMALL_DISK)


def main():
    bin_src, probe_exe, speech_exe = (os.path.abspath(a) for a in sys.argv[1:4])
    speech = read(speech_exe)
    mode, first = speech[PLAYER_BYTES + 8], speech[PLAYER_BYTES + 12:PLAYER_BYTES + 12 + 512]
    if mode > 2 or len(first) != 512:
        sys.exit("the fixture is not a self-playing file")
    blocks = old_recording(first)
    memo = b"".join(blocks[:23])  # 11,776 bytes
    record_key = RECORD_KEYS[mode]
    # The null sink's monitor is what the program records.
    sink = subprocess.run(["pactl", "get-default-sink"], capture_output=True, text=True, check=True).stdout.strip()
    subprocess.run(["pactl", "set-default-source", sink + ".monitor"], check=True)

    def take(fits):
        def steps(run, program, work):
            write(os.path.join(work, "sw.dvf"), b"".join(blocks))
            take_too_long(run, program, work, blocks, record_key, fits)
        return steps

    def cannot_record(run, program, work):
        write(os.path.join(work, "memo.dvf"), memo)
        nothing_recorded(run, program, work, memo)

    every_case((("files limited to 16,896 bytes", lambda bin_dir, disk: (FILE_LIMIT, None), take(3)),
                ("DATA on a small disk with 32 KB free", small_disk, take(None)),
                ("DATA cannot be written", unwritable, cannot_record)),
               lambda name, prepare, steps: case(name, bin_src, probe_exe, prepare, steps))


if __name__ == "__main__":
    main()
