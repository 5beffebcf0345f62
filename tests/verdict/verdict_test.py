#!/usr/bin/env python3
"""A wine program that crashes, or ends short of its end, never passes: the
programs of planted.h, run the ways the tests run wine programs, each case
several times over (BRINDLE_VERDICT_RUNS, 2 by default; several at once, as
ctest runs them), since wine's exit status after a crash varies from run to
run.

    verdict_test.py test-program <command...> -- fuzz-replay <command...> -- program <command...>

Each command is the one the build runs: a test program as brindle_test
registers it, a corpus replay as brindle_fuzzer does, and a program started
through scripts/wine-run as the test scripts start the real ones."""
import concurrent.futures
import os
import subprocess
import sys

CRASHED = "crashed"  # wine-run's status 70, having named wine's report of it
SHORT = "short"      # wine-run's status 70: the program did not reach its end
FAILED = "failed"    # the program's own status: a test failed
PASSED = "passed"

# (way, BRINDLE_PLANTED, what wine-run must say, environment)
CASES = [
    ("test-program", "", PASSED, {}),
    # Wine's own noise decides nothing.
    ("test-program", "", PASSED, {"WINEDEBUG": "fixme+all,err+all,warn+seh"}),
    ("test-program", "fails", FAILED, {}),
    ("test-program", "in-test", CRASHED, {}),
    ("test-program", "after-summary", CRASHED, {}),
    ("test-program", "exits-early", SHORT, {}),
    ("test-program", "program-crash", CRASHED, {}),
    ("fuzz-replay", "", PASSED, {}),
    ("fuzz-replay", "in-input", CRASHED, {}),
    ("fuzz-replay", "after-end", CRASHED, {}),
    ("program", "", PASSED, {}),
    ("program", "before-end", CRASHED, {}),
    ("program", "after-end", CRASHED, {}),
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


def judge(way, fault, want, output, status):
    """None when wine-run said what it must, else what it said."""
    said = [line for line in output.splitlines() if line.startswith("wine-run: ")]
    if want == PASSED:
        ok = status == 0 and not said
    elif want == FAILED:
        ok = status not in (0, 70) and not said
    elif want == CRASHED:
        ok = status == 70 and any(" crashed (wine: " in line for line in said)
    else:
        ok = status == 70 and any("did not run to its end" in line for line in said)
    shown = SHOWN.get(fault)
    if way == "fuzz-replay" and fault == "after-end":
        shown = "replayed 2 inputs"
    if ok and shown and shown not in output:
        return f"status {status}, but the output lost {shown!r}"
    if ok:
        return None
    return f"status {status}, " + ("; ".join(said) if said else "no verdict of wine-run")


def run(way, command, fault, want, env):
    env = dict(os.environ, **env)
    env.pop("BRINDLE_PLANTED", None)
    if fault:
        env["BRINDLE_PLANTED"] = fault
    r = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
    output = r.stdout.decode("utf-8", "replace")
    wrong = judge(way, fault, want, output, r.returncode)
    if wrong:
        return f"{way} {fault or '(no fault)'}: want {want}, got {wrong}\n{output[-3000:]}"
    return None


def main():
    ways = commands(sys.argv[1:])
    runs = int(os.environ.get("BRINDLE_VERDICT_RUNS", "2"))
    jobs = [(way, ways[way], fault, want, env) for way, fault, want, env in CASES for _ in range(runs)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        wrong = [w for w in pool.map(lambda job: run(*job), jobs) if w]
    for w in wrong:
        print("FAIL:", w)
    print(f"{len(jobs) - len(wrong)} of {len(jobs)} runs judged right")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
