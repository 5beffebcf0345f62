"""The programs of the win64 build started from a test script: always through
scripts/wine-run, whose status, unlike wine's own, tells a crash. It ends with
NOT_TO_ITS_END (and a line of its own on standard error, beginning
"wine-run:") when wine reported an unhandled exception in the program or in
one it started, even where wine's own status was 0. A script starts a program
through WINE_RUN and holds its status to 0 wherever the program ends by
itself, or to the status the program gives, and never lets 70 pass."""
import os
import subprocess

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")
NOT_TO_ITS_END = 70


def ending(status):
    """How a program started through WINE_RUN ended, in words for a failure."""
    if status == NOT_TO_ITS_END:
        return "crashed, hung, or ended short of its end (wine-run said which)"
    return "ended with status %s" % status


def win_path(path):
    """A host path as the programs under wine see it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def program_command(program, *args):
    """The command that starts a program of the build (its host path)
    through WINE_RUN. The tests of the verdicts start it through a launcher
    with a planted fault instead, named by BRINDLE_PLANTED_LAUNCHER
    (tests/verdict/planted_program.cpp): the program as it is, in a process
    that ends as BRINDLE_PLANTED says, for example never (hangs-at-end)."""
    launcher = os.environ.get("BRINDLE_PLANTED_LAUNCHER")
    if launcher:
        return [WINE_RUN, launcher, "--start", win_path(program), *args]
    return [WINE_RUN, program, *args]


def start(runner, program, args, env):
    """A program of the build (its host path) started through the runner in
    its own folder with these arguments, its output dropped."""
    return subprocess.Popen([runner, program, *args], cwd=os.path.dirname(program), env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def stop(process):
    """Ends a program started through WINE_RUN that still runs: asked first,
    so that wine-run passes it on, says so and tidies up, then killed."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(15)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def closed(process, what, seconds):
    """Judges a program started through WINE_RUN once it was told to close
    (its window closed): None when it ended well within seconds; else the
    failure in words, beginning with what (e.g. "the explorer"). One that
    does not end is stopped: a program that lingers after its window has
    gone is as faulty as one that crashes."""
    try:
        status = process.wait(seconds)
    except subprocess.TimeoutExpired:
        stop(process)
        return f"{what} did not end {seconds} s after closing"
    return None if status == 0 else f"{what} {ending(status)}"


class Probe:
    """A probe program of the tests (its host path) run through the runner
    beside the program it looks at, in that program's environment, to find
    its windows and drive them. Every probe knows "close <seconds>": the
    program's main window closed, then the program has ended."""

    def __init__(self, runner, probe, env, timeout=120):
        self.runner, self.probe, self.env, self.timeout = runner, probe, env, timeout

    def run(self, *args, timeout=None):
        """The probe's exit status and what it printed."""
        done = subprocess.run([self.runner, self.probe, *args], env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=timeout or self.timeout)
        return done.returncode, done.stdout.decode("utf-8", "replace").strip()

    def end(self, process, fail, seconds=30):
        """Closes the main window of the program that `process` (started
        through the runner) runs, and judges its end as closed() does;
        anything wrong goes to fail(text)."""
        if process.poll() is None and self.run("close", str(seconds))[0] != 0:
            fail("the program did not end when its window was closed")
        problem = closed(process, "the program", seconds)
        if problem:
            fail(problem)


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
