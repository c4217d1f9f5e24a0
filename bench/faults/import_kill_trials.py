#!/usr/bin/python3
"""SIGKILL at random points of a fabric credentials import, many times: the
store left behind is always the old one or the new one, never a mix.

    /usr/bin/python3 bench/faults/import_kill_trials.py [DAEMON_BINARY] [--trials N] [--workers W]

Runs the black-box kill harness (tests/blackbox/test_http_fabric_credentials.py,
ImportKillTest) in W processes side by side, each with its own seed and its
share of the N trials, and prints
    BENCH import_kill_trials <n>
    BENCH import_kill_old_store <n>
    BENCH import_kill_new_store <n>
    BENCH import_kill_mixed <n>
Exits non-zero when a store was mixed or missing, or a worker failed.
"""

import argparse
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
BLACKBOX = os.path.join(ROOT, "tests", "blackbox")
TEST = "test_http_fabric_credentials.ImportKillTest"
SUMMARY = re.compile(r"^import kill trials: (\d+) old, (\d+) new, (\d+) mixed$", re.M)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default=os.environ.get(
        "TAVRU_DAEMON_BINARY", os.path.join(ROOT, "build", "release", "src", "tavru-matter-controller")))
    parser.add_argument("--trials", type=int, default=1000)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--seed", type=int, default=22)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        sys.exit("no daemon binary at " + binary)

    workers = max(1, min(args.workers, args.trials))
    shares = [args.trials // workers + (1 if i < args.trials % workers else 0) for i in range(workers)]
    started = time.monotonic()
    running = []
    for i, share in enumerate(shares):
        env = dict(os.environ, TAVRU_DAEMON_BINARY=binary, TAVRU_IMPORT_KILL_TRIALS=str(share),
                   TAVRU_IMPORT_KILL_SEED=str(args.seed + i))
        running.append(subprocess.Popen([sys.executable, "-m", "unittest", TEST], cwd=BLACKBOX, env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))
    old = new = mixed = 0
    failed = False
    for i, p in enumerate(running):
        out, err = p.communicate()
        m = SUMMARY.search(out)
        if m:
            old += int(m.group(1))
            new += int(m.group(2))
            mixed += int(m.group(3))
        if p.returncode != 0 or not m:
            failed = True
            sys.stderr.write("worker %d ended with %d:\n%s%s\n" % (i, p.returncode, out, err[-4000:]))
    print("BENCH import_kill_trials %d" % (old + new + mixed))
    print("BENCH import_kill_old_store %d" % old)
    print("BENCH import_kill_new_store %d" % new)
    print("BENCH import_kill_mixed %d" % mixed)
    print("BENCH import_kill_seconds %.0f" % (time.monotonic() - started))
    if failed or mixed or old + new != args.trials:
        sys.exit(1)


if __name__ == "__main__":
    main()
