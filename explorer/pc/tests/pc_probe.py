"""What the tests of the real Dovrel's PC list share (pc_watch_test.py,
pc_follow_test.py): their arguments, their failures, and pc_watch_probe.exe
run beside the program (the house Probe). Importing it also makes the house
helpers of tests/harness importable."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "harness"))
from program_folder import test_folder  # noqa: E402
from wine_programs import Probe, start, win_path  # noqa: E402,F401


def arguments(test_name):
    """The test's arguments: the wine runner, pc_watch_probe.exe, Dovrel.exe
    (that of a fresh copy of the program folder for this test) and a
    scratch folder."""
    runner, probe, dovrel, scratch = (os.path.abspath(a) for a in sys.argv[1:5])
    dovrel = os.path.join(test_folder(os.path.dirname(dovrel), test_name), os.path.basename(dovrel))
    return runner, probe, dovrel, scratch


class Failures(list):
    """What a test found wrong, each printed as it is found: fail(text)."""

    def __call__(self, text):
        print("FAIL:", text)
        self.append(text)
