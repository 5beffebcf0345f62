"""The real Pellori.exe under wine, seen from the X server as its user sees
it: started with the Korean locale, its windows found by title, keys and
clicks given through the X server's test extension, and the program ended
in every outcome of a test. Every wait is on a condition with a generous
deadline, since a loaded machine may make wine slow."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "harness"))
from program_folder import test_folder  # noqa: E402  (the test's own copy of the program folder)
from wine_programs import WINE_RUN, closed, ending  # noqa: E402

WINE = "/usr/lib/wine/wine64"
MAIN_TITLE = "Quillon [새파일]"


def wine_env():
    return dict(os.environ, LANG="ko_KR.UTF-8", LC_ALL="ko_KR.UTF-8", WINEDEBUG="-all")


def wait_for(condition, seconds, step=0.1):
    """Polls condition until it answers something true; its last answer."""
    end = time.monotonic() + seconds
    while True:
        answer = condition()
        if answer or time.monotonic() >= end:
            return answer
        time.sleep(step)


def reading(read, want, seconds, step=0.2):
    """Polls read() until it gives want, for up to seconds; the last value
    read, which a test then judges and reports (never a second reading,
    which may differ from the one judged)."""
    seen = [None]

    def matches():
        seen[0] = read()
        return seen[0] == want
    wait_for(matches, seconds, step)
    return seen[0]


def window_id(name):
    """The X window of the shown top-level window titled name, as '0x...';
    None (also for a window that is only hidden)."""
    r = subprocess.run(["xwininfo", "-name", name], capture_output=True, text=True)
    wid = None
    for line in r.stdout.splitlines():
        if "Window id:" in line:
            wid = line.split()[3]
        if "Map State:" in line and "IsViewable" not in line:
            return None
    return wid


def wait_window(name, seconds=60):
    return wait_for(lambda: window_id(name), seconds)


def geometry(wid):
    """(left, top, width, height) of an X window on the screen."""
    r = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True, check=True)
    values = {}
    for line in r.stdout.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


def focused():
    r = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True)
    return int(r.stdout.strip()) if r.stdout.strip() else None


def focus(wid, seconds=30):
    """Gives the window the keyboard focus; true once it has it."""
    def try_focus():
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True, timeout=20)
        return focused() == int(wid, 16)
    return wait_for(try_focus, seconds, step=0.3)


def key(*keys):
    """Keys as typed on the keyboard, to whichever window has the focus."""
    subprocess.run(["xdotool", "key", "--delay", "60", *keys], check=True)


def click(wid, x, y):
    """A left click at a point of the window (its frame's coordinates)."""
    left, top, _, _ = geometry(wid)
    subprocess.run(["xdotool", "mousemove", "--sync", str(left + x), str(top + y), "click", "1"], check=True)


def picture(wid, png):
    subprocess.run(["import", "-window", wid, png], check=True)


def colours(png):
    """How many pixels of each colour ('RRGGBB') a picture has."""
    r = subprocess.run(["convert", png, "-format", "%c", "histogram:info:-"], capture_output=True, text=True,
                       check=True)
    found = {}
    for line in r.stdout.splitlines():
        count, _, rest = line.strip().partition(":")
        for word in rest.split():
            if word.startswith("#"):
                found[word[1:7].upper()] = int(count)
    return found


# Every program start started, for ended_badly.
started = []


def start(bin_dir, program="Pellori.exe", args=(), label=None):
    """The program started in bin_dir with its command-line arguments; what
    it writes to its standard error (a C++ runtime's last words, wine's own,
    the runner's word on a crash) goes to said(bin_dir, label), the label
    being the program's name unless another start of it runs beside."""
    label = label or program
    with open(said_path(bin_dir, label), "wb") as err:
        process = subprocess.Popen([WINE_RUN, program, *args], cwd=bin_dir, env=wine_env(), stdout=subprocess.DEVNULL,
                                   stderr=err)
    started.append((label, bin_dir, process))
    return process


def ended_badly():
    """A failure for each program started by start that ended by itself
    other than well: a crash, even one wine gave status 0, or a status of
    its own. A program that the test killed is not judged here."""
    texts = []
    for program, bin_dir, process in started:
        status = process.poll()
        if status is not None and status > 0:
            texts.append(f"{program} {ending(status)}; it said:\n{said(bin_dir, program)}")
    return texts


def said_path(bin_dir, program):
    return os.path.join(bin_dir, program + ".stderr.txt")


def said(bin_dir, program="Pellori.exe"):
    """The last lines the program started by start wrote to its standard error."""
    try:
        with open(said_path(bin_dir, program), "rb") as f:
            return f.read()[-2000:].decode("utf-8", "replace")
    except OSError:
        return ""


def end(process, seconds=30):
    """Waits for a started program to end, and kills it when it does not;
    true when it ended by itself."""
    try:
        process.wait(timeout=seconds)
        return True
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=60)
        return False


def working_files(bin_dir):
    data = os.path.join(bin_dir, "DATA")
    return sorted(n for n in os.listdir(data) if n.endswith(".tmp")) if os.path.isdir(data) else []
