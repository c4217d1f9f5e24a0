#!/usr/bin/python3
"""Many concurrent HTTP clients against the daemon binary, then its
descriptors and resident memory against their baseline.

    /usr/bin/python3 bench/faults/http_load_trial.py [DAEMON_BINARY] [--clients C] [--requests R]

C clients (default 256) each send R requests (default 10,000), one per
connection, over a mix of routes answering 200, 400 and 404
(bench/faults/http_load_client.cpp, compiled here with g++). The baseline is
taken after a warm-up of a few requests per client, so that the daemon's
threads have met requests once; the figures after the load are taken once the
descriptors are back (or a settle time has passed). Prints BENCH lines and
exits non-zero on any failed exchange, on a descriptor left open, or when
resident memory stayed more than --rss-slack-mib above the baseline (a leak
of even 4 bytes a request over 2.56 million requests is past the default).
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "blackbox"))

from daemon import Daemon  # noqa: E402

MIB = 1024 * 1024


def status_field(pid, name):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no %s for %d" % (name, pid))


def descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def build_client(out_dir):
    source = os.path.join(HERE, "http_load_client.cpp")
    binary = os.path.join(out_dir, "http_load_client")
    subprocess.run(["g++", "-O2", "-std=c++20", "-pthread", source, "-o", binary], check=True)
    return binary


def run_client(client, port, clients, requests):
    r = subprocess.run([client, str(port), str(clients), str(requests)], capture_output=True, text=True)
    sys.stderr.write(r.stderr)
    figures = {}
    for line in r.stdout.splitlines():
        key, _, value = line.partition(" ")
        figures[key] = float(value)
    if "errors" not in figures:
        raise RuntimeError("the load client ended with %d and no figures:\n%s" % (r.returncode, r.stdout))
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default=os.environ.get(
        "TAVRU_DAEMON_BINARY", os.path.join(ROOT, "build", "release", "src", "tavru-matter-controller")))
    parser.add_argument("--clients", type=int, default=256)
    parser.add_argument("--requests", type=int, default=10000, help="per client")
    parser.add_argument("--settle", type=float, default=10.0, help="seconds to wait for the descriptors after the load")
    parser.add_argument("--rss-slack-mib", type=float, default=8.0)
    args = parser.parse_args()
    os.environ["TAVRU_DAEMON_BINARY"] = os.path.abspath(args.binary)

    with tempfile.TemporaryDirectory(prefix="tavru-load-") as tmp:
        client = build_client(tmp)
        # Info, not the black-box tests' debug: a debug line per request would measure the log, not the server.
        with Daemon({"log": {"level": "info"}}) as daemon:
            daemon.start()
            daemon.wait_listening()
            daemon.wait_for_log("general", "Starting I/O service with")
            pid, port = daemon.process.pid, daemon.http_port
            time.sleep(1.0)
            fd_start, rss_start = descriptors(pid), status_field(pid, "VmRSS")

            warm = run_client(client, port, args.clients, 7)
            time.sleep(1.0)
            fd_base, rss_base = descriptors(pid), status_field(pid, "VmRSS")

            load = run_client(client, port, args.clients, args.requests)
            rss_peak = status_field(pid, "VmHWM")
            deadline = time.monotonic() + args.settle
            while descriptors(pid) > fd_base and time.monotonic() < deadline:
                time.sleep(0.2)
            time.sleep(1.0)
            fd_after, rss_after = descriptors(pid), status_field(pid, "VmRSS")
            alive = daemon.running()

    errors = int(load["errors"] + warm["errors"])
    print("BENCH http_load_clients %d" % args.clients)
    print("BENCH http_load_requests %d" % load["requests"])
    print("BENCH http_load_errors %d" % errors)
    for key in sorted(k for k in load if k.startswith("errors_") and load[k]):
        print("BENCH http_load_%s %d" % (key, load[key]))
    print("BENCH http_load_seconds %.1f" % load["seconds"])
    print("BENCH http_load_rps %.0f" % load["rps"])
    print("BENCH http_load_fd_start %d" % fd_start)
    print("BENCH http_load_fd_baseline %d" % fd_base)
    print("BENCH http_load_fd_after %d" % fd_after)
    print("BENCH http_load_rss_start_mib %.1f" % (rss_start / MIB))
    print("BENCH http_load_rss_baseline_mib %.1f" % (rss_base / MIB))
    print("BENCH http_load_rss_peak_mib %.1f" % (rss_peak / MIB))
    print("BENCH http_load_rss_after_mib %.1f" % (rss_after / MIB))
    print("BENCH http_load_rss_growth_mib %.1f" % ((rss_after - rss_base) / MIB))
    failed = []
    if errors:
        failed.append("%d failed exchanges" % errors)
    if fd_after != fd_base:
        failed.append("%d descriptors open after the load, %d before" % (fd_after, fd_base))
    if rss_after - rss_base > args.rss_slack_mib * MIB:
        failed.append("resident memory %.1f MiB above the baseline" % ((rss_after - rss_base) / MIB))
    if not alive:
        failed.append("the daemon ended")
    if failed:
        sys.exit("http load trial failed: " + "; ".join(failed))


if __name__ == "__main__":
    main()
