#!/usr/bin/env python3
"""A test's program that crashes, hangs, or ends short of its end, never
passes: the programs of planted.h, run the ways the tests run programs, each
case several times over (BRINDLE_VERDICT_RUNS, 2 by default; several at
once, as ctest runs them), since wine's exit status after a crash varies
from run to run.

    verdict_test.py <runner> test-program <command...> -- fuzz-replay <command...>
                    [-- program <command...>]

<runner> is wine-run or native-run, whose lines begin with its name. Each
command is the one the build runs: a test program as brindle_test registers
it, a corpus replay as brindle_fuzzer does, and (under wine) a program
started through scripts/wine-run as the test scripts start the real ones,
which is also run as scripts/run --seconds runs it (brindle_run_for), and
as the benchmark of Dovrel's CPU runs Dovrel (player_cpu_bench.py).

Whatever the end, the runner leaves neither its own folder nor (natively) a
fuzz target's folder of files, and removes the folder of one that was
killed outright."""
import concurrent.futures
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
LIB_SH = os.path.join(ROOT, "scripts", "lib.sh")
CPU_BENCH = os.path.join(ROOT, "explorer", "player", "tests", "player_cpu_bench.py")

CRASHED = "crashed"  # natively a sanitizer's report or a signal; under wine, wine-run's status 70 naming wine's report
SHORT = "short"      # the runner's status 70: the program did not reach its end
HUNG = "hung"        # the runner's status 70: stopped before the test's time ran out
FAILED = "failed"    # the program's own status: a test failed
PASSED = "passed"

# A test's time limit as ctest passes it, for the cases that hang.
SHORT_TIME = {"BRINDLE_TEST_TIMEOUT": "12"}

# (runner, way, BRINDLE_PLANTED, what must be said, environment); runner
# None: both.
CASES = [
    (None, "test-program", "", PASSED, {}),
    # Wine's own noise decides nothing.
    ("wine-run", "test-program", "", PASSED, {"WINEDEBUG": "fixme+all,err+all,warn+seh"}),
    (None, "test-program", "fails", FAILED, {}),
    (None, "test-program", "in-test", CRASHED, {}),
    (None, "test-program", "after-summary", CRASHED, {}),
    (None, "test-program", "exit", SHORT, {}),
    (None, "test-program", "_exit", SHORT, {}),
    ("wine-run", "test-program", "exits-early", SHORT, {}),
    (None, "test-program", "hangs", HUNG, SHORT_TIME),
    ("wine-run", "test-program", "program-crash", CRASHED, {}),
    (None, "fuzz-replay", "", PASSED, {}),
    (None, "fuzz-replay", "in-input", CRASHED, {}),
    (None, "fuzz-replay", "exits", SHORT, {}),
    (None, "fuzz-replay", "after-end", CRASHED, {}),
    ("wine-run", "program", "", PASSED, {}),
    ("wine-run", "program", "before-end", CRASHED, {}),
    ("wine-run", "program", "after-end", CRASHED, {}),
    ("wine-run", "program", "hangs-at-end", HUNG, SHORT_TIME),
    # scripts/run --seconds: a program that ends before its seconds are up
    # ends it with its own status, one still running passes.
    ("wine-run", "run-for", "", PASSED, {}),
    ("wine-run", "run-for", "before-end", CRASHED, {}),
    ("wine-run", "run-for", "hangs-at-end", PASSED, {}),
    # The benchmark of Dovrel's CPU gives no figure for a crashed program.
    ("wine-run", "bench", "before-end", CRASHED, {}),
]

# What the program printed before its fault, which ctest must still show.
SHOWN = {"after-summary": "[  PASSED  ]", "after-end": "ended"}


def commands(argv):
    ways, way = {}, None
    for arg in argv:
        if way is None:
            way, ways[arg] = arg, []
        elif arg == "--":
            way = None
        else:
            ways[way].append(arg)
    return ways


def judge(runner, way, fault, want, output, status):
    """None when the runner said what it must, else what it said."""
    said = [line for line in output.splitlines() if line.startswith(runner + ": ")]
    if way == "run-for":
        # The runner's word on the stop of a program still running at the
        # end of its seconds is no verdict.
        said = [line for line in said if " was stopped (SIGTERM) " not in line]
    if way == "bench":
        # The benchmark gives up, with what the program's runner said.
        ok = status != 0 and any(" crashed (wine: " in line for line in said)
    elif want == PASSED:
        ok = status == 0 and not said
    elif want == FAILED:
        ok = status not in (0, 70) and not said
    elif want == CRASHED and runner == "native-run":
        # A sanitizer's report and status, or the signal (without them).
        ok = status < 0 or (status != 0 and re.search(r"ERROR: AddressSanitizer|runtime error: ", output))
    elif want == CRASHED:
        ok = status == 70 and any(" crashed (wine: " in line for line in said)
    elif want == HUNG:
        ok = status == 70 and any(re.search(r" hung: it did not end in \d+ s, and was stopped", line) for line in said)
    else:
        ok = status == 70 and any("did not run to its end" in line for line in said)
    shown = SHOWN.get(fault)
    if way == "fuzz-replay" and fault == "after-end":
        shown = "replayed 2 inputs"
    if ok and shown and shown not in output:
        return f"status {status}, but the output lost {shown!r}"
    if ok:
        return None
    return f"status {status}, " + ("; ".join(said) if said else f"no verdict of {runner}")


def left_behind(runner, pid, output):
    """What the run left that it should have removed, in words, or None:
    the runner's folder (named after its process), a fuzz target's."""
    left = glob.glob(os.path.join(tempfile.gettempdir(), f"{runner}-{pid}-*"))
    if left:
        return f"left {', '.join(left)}"
    for folder in re.findall(r"^fuzz folder: (\S+)$", output, re.M):
        if os.path.exists(folder):
            return f"left the fuzz target's folder {folder}"
    return None


def run(runner, way, command, fault, want, env):
    if way == "run-for":
        command = ["bash", "-c", f'. "{LIB_SH}" && brindle_run_for 15 "" "$@"', "_", *command]
    scratch = None
    if way == "bench":
        # The planted program in each part the benchmark runs: the remote
        # control, Dovrel and the chain alone.
        scratch = tempfile.mkdtemp(prefix="verdict-bench-")
        command = [sys.executable, CPU_BENCH, command[0], command[1], command[1], command[1], scratch, "1"]
    env = dict(os.environ, **env)
    env.pop("BRINDLE_PLANTED", None)
    if fault:
        env["BRINDLE_PLANTED"] = fault
    env.setdefault("BRINDLE_TEST_TIMEOUT", "200")
    with subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT) as proc:
        try:
            out, _ = proc.communicate(timeout=240)
            wrong = None
        except subprocess.TimeoutExpired:
            proc.kill()
            out, _ = proc.communicate()
            wrong = "no end in 240 s"
    output = out.decode("utf-8", "replace")
    # (A runner's folder bears its process id: looked for where the command
    # is the runner itself.)
    wrong = wrong or judge(runner, way, fault, want, output, proc.returncode) or left_behind(runner, proc.pid, output)
    if scratch:
        shutil.rmtree(scratch, ignore_errors=True)
    if wrong:
        return f"{way} {fault or '(no fault)'}: want {want}, got {wrong}\n{output[-3000:]}"
    return None


def main():
    runner = sys.argv[1]
    ways = commands(sys.argv[2:])
    if "program" in ways:
        ways["run-for"] = ways["bench"] = ways["program"]
    runs = int(os.environ.get("BRINDLE_VERDICT_RUNS", "2"))
    jobs = [(runner, way, ways[way], fault, want, env) for only, way, fault, want, env in CASES
            if only in (None, runner) and way in ways for _ in range(runs)]
    # The folder of a runner killed outright (its process has ended), which
    # the next runner removes.
    gone = subprocess.Popen(["true"])
    gone.wait()
    killed = tempfile.mkdtemp(prefix=f"{runner}-{gone.pid}-")
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        wrong = [w for w in pool.map(lambda job: run(*job), jobs) if w]
    if os.path.exists(killed):
        shutil.rmtree(killed)
        wrong.append(f"the folder of a runner killed outright, {killed}, is still there")
    for w in wrong:
        print("FAIL:", w)
    print(f"{len(jobs) - len(wrong)} of {len(jobs)} runs judged right")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
