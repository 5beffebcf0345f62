"""The programs of the win64 build started from a test script: always through
scripts/wine-run, whose status, unlike wine's own, tells a crash. It ends with
NOT_TO_ITS_END (and a line of its own on standard error, beginning
"wine-run:") when wine reported an unhandled exception in the program or in
one it started, even where wine's own status was 0. A script starts a program
through WINE_RUN and holds its status to 0 wherever the program ends by
itself, or to the status the program gives, and never lets 70 pass."""
import os

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")
NOT_TO_ITS_END = 70


def ending(status):
    """How a program started through WINE_RUN ended, in words for a failure."""
    if status == NOT_TO_ITS_END:
        return "crashed, or ended short of its end (wine-run said which)"
    return "ended with status %s" % status


def program_pid(runner_pid):
    """The host process of the program that a WINE_RUN process started (its
    one child), for what /proc tells of the program itself; the runner's own
    when the program has not started or has ended."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                # pid (comm) state ppid ...: comm may hold spaces and brackets.
                if int(f.read().rsplit(")", 1)[1].split()[1]) == runner_pid:
                    return int(pid)
        except (OSError, ValueError, IndexError):
            continue
    return runner_pid
