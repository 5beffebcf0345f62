"""What the tests of the real Dovrel's PC list share (pc_watch_test.py,
pc_follow_test.py): pc_watch_probe.exe run beside the program, and the
program's end judged once its window is closed. Importing it also makes
the house helpers of tests/harness importable."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "harness"))
from program_folder import test_folder  # noqa: E402


def arguments(test_name):
    """The test's arguments: the wine runner, pc_watch_probe.exe, Dovrel.exe
    (that of a fresh copy of the program folder for this test) and a
    scratch folder."""
    runner, probe, dovrel, scratch = (os.path.abspath(a) for a in sys.argv[1:5])
    dovrel = os.path.join(test_folder(os.path.dirname(dovrel), test_name), os.path.basename(dovrel))
    return runner, probe, dovrel, scratch


def win_path(path):
    """A host path as the programs under wine see it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Failures(list):
    """What a test found wrong, each printed as it is found: fail(text)."""

    def __call__(self, text):
        print("FAIL:", text)
        self.append(text)


class Probe:
    """pc_watch_probe.exe through the wine runner, in the program's
    environment."""

    def __init__(self, runner, probe, env):
        self.runner, self.probe, self.env = runner, probe, env

    def run(self, *args, timeout=120):
        """The probe's exit code and what it printed."""
        done = subprocess.run([self.runner, self.probe, *args], env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=timeout)
        return done.returncode, done.stdout.decode("utf-8", "replace").strip()

    def end(self, proc, fail):
        """Closes the program's window and waits for the program to end with
        status 0; anything else goes to `fail`."""
        if proc.poll() is None and self.run("close", "30")[0] != 0:
            fail("the program did not end when its window was closed")
        try:
            code = proc.wait(timeout=30)
            if code != 0:
                fail("the program ended with %d" % code)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            fail("the program did not end")
