#!/usr/bin/python3
"""Latency of guarded and unguarded HTTP requests, alone and with a hostile
local load beside them. Prints figures; asserts nothing.

    /usr/bin/python3 bench/http_latency.py [DAEMON_BINARY] [--requests N]

The daemon defaults to build/release/src/tavru-matter-controller. Measured as
this process's user (root when run as root): GET /api/status (unguarded) and
POST /api/config with {} (guarded: the caller's uid is looked up). The hostile
load is what an unprivileged local user can do (each row also printed as
`BENCH http_latency_<quiet|refused|hostile>_<unguarded|guarded>_<median|p95>_ms`):
  refused  - 4 processes as uid 65534 sending guarded requests in a loop
             (refused with 403); needs root, else Host-less requests are sent
  table    - 14,000 loopback connections held open (a large TCP table)
  idle     - 100 idle connections to the daemon
Run as root, the daemon and the load share a private network namespace (as
the black-box tests do), so the host's own tables are left alone.
"""

import argparse
import os
import resource
import signal
import socket
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "blackbox"))

import http_wire  # noqa: E402
from daemon import Daemon  # noqa: E402

NOBODY = 65534


def measure(port, method, target, body, count):
    samples = []
    refused = 0
    for _ in range(count):
        started = time.perf_counter()
        r = http_wire.request(port, method, target, body=body)
        samples.append((time.perf_counter() - started) * 1000)
        if r is None or r.status != 200:
            refused += 1
    samples.sort()
    return {
        "median": statistics.median(samples),
        "p95": samples[int(len(samples) * 0.95) - 1],
        "max": samples[-1],
        "refused": refused,
    }


def spawn(work):
    pid = os.fork()
    if pid == 0:
        try:
            work()
        finally:
            os._exit(0)
    return pid


def refused_loop(port):
    if os.geteuid() == 0:
        os.setgroups([])
        os.setresgid(NOBODY, NOBODY, NOBODY)
        os.setresuid(NOBODY, NOBODY, NOBODY)
        request = http_wire.build("POST", "/api/config", body="{}", port=port)
    else:
        request = http_wire.build("POST", "/api/config", body="{}", port=port, host=None)
    while True:
        try:
            http_wire.exchange(port, request)
        except OSError:
            time.sleep(0.01)


def hold_table(count):
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    listeners = []
    for _ in range(4):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(4096)
        listeners.append(listener)
    held = []
    for i in range(min(count, hard - 100)):
        held.append(socket.create_connection(listeners[i % 4].getsockname()))
    signal.pause()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default=os.path.join(HERE, "..", "build", "release", "src", "tavru-matter-controller"))
    parser.add_argument("--requests", type=int, default=300)
    args = parser.parse_args()
    os.environ["TAVRU_DAEMON_BINARY"] = os.path.abspath(args.binary)

    with Daemon() as daemon:
        daemon.start()
        daemon.wait_listening()
        daemon.wait_for_log("general", "Starting I/O service with")
        port = daemon.http_port
        loads = []

        def row(scenario, key):
            for name, method, target, body, kind in (("unguarded GET /api/status", "GET", "/api/status", None, "unguarded"),
                                                     ("guarded POST /api/config", "POST", "/api/config", "{}", "guarded")):
                figures = measure(port, method, target, body, args.requests)
                print("%-34s %-28s median %7.2f ms   p95 %7.2f ms   max %7.2f ms   not 200: %d of %d"
                      % (scenario, name, figures["median"], figures["p95"], figures["max"], figures["refused"], args.requests))
                print("BENCH http_latency_%s_%s_median_ms %.3f" % (key, kind, figures["median"]))
                print("BENCH http_latency_%s_%s_p95_ms %.3f" % (key, kind, figures["p95"]))

        try:
            row("quiet", "quiet")
            loads += [spawn(lambda: refused_loop(port)) for _ in range(4)]
            time.sleep(0.5)
            row("refused loop (4 x uid %d)" % NOBODY if os.geteuid() == 0 else "refused loop (4 x no Host)", "refused")
            loads.append(spawn(lambda: hold_table(14000)))
            idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(100)]
            time.sleep(3)
            with open("/proc/net/tcp", "rb") as f:
                table = len(f.read())
            row("refused + table %.1f MiB + 100 idle" % (table / 1048576), "hostile")
            for s in idle:
                s.close()
        finally:
            for pid in loads:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)


if __name__ == "__main__":
    main()
