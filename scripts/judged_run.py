"""What wine-run and native-run share: a test's program run with its output
passed through as it comes, and how it ended judged by more than its exit
status.

    <runner> [--gtest] [--end-line REGEX] <program> [arguments...]

- --gtest: a GoogleTest program writes its XML report at its end
  (--gtest_output, added here); a run that ended with status 0 without a
  report, or with failures in it, did not pass;
- --end-line REGEX: a line of the program's output (either stream) that
  says it ran to its end; a run that ended with status 0 without one did
  not;
- a program still running when the test's time is nearly up (ctest's
  TIMEOUT, passed in BRINDLE_TEST_TIMEOUT) is stopped, and the runner says
  which program hung and for how long: ctest itself ends a test that runs
  out of time without a word, and with no chance to tidy up;
- a runner asked to stop (SIGTERM, SIGINT, SIGHUP) passes it on to the
  program and says so.

Either way the runner's own lines on standard error begin with its name
(e.g. "wine-run:"), and its working folder (the report, the program's output) is
removed. It exits with NOT_TO_ITS_END (70) when the program ended with
status 0 short of its end, or hung; with 2 when it could not start the
program; otherwise with the program's own status."""
import ctypes
import glob
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ET

NOT_TO_ITS_END = 70
# How long a program asked to stop has before it is killed.
STOP_GRACE = 5.0


class Forward(threading.Thread):
    """Copies what the program writes into a file on to one of our streams,
    as it comes: files, not pipes, hold the program's output, since wine's
    helpers started by the program inherit its handles and would hold a pipe
    open long after it ended."""

    def __init__(self, path, out, ended):
        super().__init__(daemon=True)
        self.path, self.out, self.ended = path, out, ended
        self.text = bytearray()

    def run(self):
        with open(self.path, "rb") as f:
            while True:
                last = self.ended.is_set()
                chunk = f.read(65536)
                if chunk:
                    self.text += chunk
                    try:
                        self.out.write(chunk)
                        self.out.flush()
                    except (BrokenPipeError, ValueError):
                        pass
                    continue
                if last:
                    return
                self.ended.wait(0.05)


def program_start():
    # A runner killed outright (SIGKILL) takes its program with it.
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass
    # A limit on the size of the files written, set by the caller to stand
    # for a full disk, fails the write that passes it: Python gives the
    # program the file-size signal's default action, which would end it.
    if resource.getrlimit(resource.RLIMIT_FSIZE)[0] != resource.RLIM_INFINITY:
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)


def gtest_verdict(report):
    """None when the report says every test passed, else why not."""
    if not os.path.exists(report):
        return "ended without its test report (it did not run to its end)"
    try:
        root = ET.parse(report).getroot()
    except ET.ParseError as e:
        return f"left an unreadable test report ({e})"
    failed = int(root.get("failures", "0") or 0) + int(root.get("errors", "0") or 0)
    if failed:
        return f"reported {failed} failed tests"
    return None


def time_allowed():
    """The seconds the program may run: less than the test's TIMEOUT
    (BRINDLE_TEST_TIMEOUT) by the STOP_GRACE a program asked to stop has
    before it is killed, and a little more, so that the runner has stopped
    it and said so before ctest ends the test without a word; None when no
    time limit was given."""
    try:
        limit = float(os.environ.get("BRINDLE_TEST_TIMEOUT", ""))
    except ValueError:
        return None
    if limit <= 0:
        return None
    return max(1.0, limit - STOP_GRACE - min(15.0, max(3.0, limit / 20)))


def wait(proc, begun, allowed, stopping):
    """Waits for the program to end: its status, and whether it hung, that
    is, still ran when the seconds allowed (None: no limit) were up. A
    program asked to stop, for the time or by the runner's caller
    (stopping: [(signal, when)] once asked), is killed when it has not
    ended STOP_GRACE seconds later."""
    hung, asked = False, None
    while True:
        try:
            return proc.wait(0.25), hung
        except subprocess.TimeoutExpired:
            pass
        now = time.monotonic()
        if allowed is not None and not hung and now - begun >= allowed:
            hung = True
            asked = now
            try:
                proc.send_signal(signal.SIGTERM)
            except OSError:
                pass
        if asked is None and stopping:
            asked = stopping[0][1]
        if asked is not None and now - asked >= STOP_GRACE:
            try:
                proc.kill()
            except OSError:
                pass


def running(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except OSError:
        pass
    return True


def tidy_after_killed(tag):
    """Removes the folders of runners that were killed outright (SIGKILL
    gives them no chance to tidy up), told by the process id in their name
    from those of runners still at work."""
    for folder in glob.glob(os.path.join(tempfile.gettempdir(), f"{tag}-*-*")):
        pid = os.path.basename(folder)[len(tag) + 1:].split("-", 1)[0]
        if pid.isdigit() and not running(int(pid)):
            shutil.rmtree(folder, ignore_errors=True)


class Runner:
    """One way of running a test's program; the runners fill in what
    differs (the command, the report's path as the program spells it, the
    signs of a crash, what a crashed program leaves behind)."""

    tag = "run"

    def usage(self):
        return "<program> [arguments...]"

    def environment(self):
        return dict(os.environ)

    def check_environment(self):
        """Why the program cannot be run here, or None."""
        return None

    def command(self, program, args):
        return [program, *args]

    def report_argument(self, report):
        return "--gtest_output=xml:" + report

    def crash(self, stdout, stderr):
        """The runner's word on a crash the status does not tell, or None."""
        return None

    def ended(self, pid):
        """Tidies up after the program of that process id ended."""

    def exit_status(self, status):
        """The runner's status for the program's own (negative: the signal
        that ended it)."""
        return 128 - status if status < 0 else status

    def say(self, text):
        print(f"{self.tag}: {text}", file=sys.stderr, flush=True)

    def main(self, argv):
        gtest, end_text = False, None
        while argv and argv[0].startswith("--"):
            if argv[0] == "--gtest":
                gtest = True
                argv = argv[1:]
            elif argv[0] == "--end-line" and len(argv) > 1:
                end_text = argv[1]
                argv = argv[2:]
            else:
                break
        if not argv or argv[0].startswith("--"):
            print(f"{self.tag} [--gtest] [--end-line REGEX] {self.usage()}", file=sys.stderr)
            return 2
        why_not = self.check_environment()
        if why_not:
            self.say(why_not)
            return 2
        program, args = argv[0], list(argv[1:])
        name = os.path.basename(program)
        end_line = re.compile(end_text) if end_text else None
        allowed = time_allowed()

        # Named after the runner's process, so that a folder left by one that
        # was killed outright can be told from those in use.
        tidy_after_killed(self.tag)
        with tempfile.TemporaryDirectory(prefix=f"{self.tag}-{os.getpid()}-") as work:
            report = os.path.join(work, "report.xml")
            if gtest:
                args.append(self.report_argument(report))
            out_path, err_path = os.path.join(work, "stdout"), os.path.join(work, "stderr")
            # A runner asked to stop passes it on, and still says how it ended.
            started, stopping = [], []

            def pass_on(signum, _frame):
                if not stopping:
                    stopping.append((signum, time.monotonic()))
                for proc in started:
                    try:
                        proc.send_signal(signum)
                    except OSError:
                        pass
            for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                signal.signal(signum, pass_on)
            with open(out_path, "wb") as out, open(err_path, "wb") as err:
                try:
                    started.append(subprocess.Popen(self.command(program, args), env=self.environment(),
                                                    stdout=out, stderr=err, preexec_fn=program_start))
                except OSError as e:
                    self.say(f"cannot start {name}: {e}")
                    return 2
            begun = time.monotonic()
            proc = started[0]
            if stopping:
                pass_on(stopping[0][0], None)
            ended = threading.Event()
            forwards = [Forward(out_path, sys.stdout.buffer, ended), Forward(err_path, sys.stderr.buffer, ended)]
            for f in forwards:
                f.start()

            status, hung = wait(proc, begun, allowed, stopping)
            ended.set()
            for f in forwards:
                f.join()
            self.ended(proc.pid)
            took = time.monotonic() - begun

            if hung:
                self.say(f"{name} hung: it did not end in {allowed:.0f} s, and was stopped before the test's "
                         f"time ran out ({os.environ['BRINDLE_TEST_TIMEOUT']} s)")
                return NOT_TO_ITS_END
            if stopping:
                self.say(f"{name} was stopped ({signal.Signals(stopping[0][0]).name}) after {took:.0f} s")
            stdout, stderr = (f.text.decode("utf-8", "replace") for f in forwards)
            why = self.crash(stdout, stderr)
            if not why and gtest and status == 0:
                why = gtest_verdict(report)
            elif not why and end_line and status == 0:
                lines = (stdout + "\n" + stderr).splitlines()
                if not any(end_line.search(line.rstrip("\r")) for line in lines):
                    why = f"ended without a line matching {end_text!r} (it did not run to its end)"
            if why:
                self.say(f"{name} {why}")
                return NOT_TO_ITS_END
        return self.exit_status(status)
