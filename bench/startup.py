#!/usr/bin/python3
"""Start-up time: from the exec of the daemon to its first HTTP answer
(GET /api/status, 200). Prints `BENCH <name> <value>` lines; asserts nothing.

    /usr/bin/python3 bench/startup.py [DAEMON_BINARY] [--runs N]

The first start creates the fabric in an empty storage folder ("cold"); the
further runs start again on that storage, as after a restart. Each run's
daemon is ended with SIGKILL once it has answered.
"""

import argparse
import os
import socket
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "blackbox"))

import http_wire  # noqa: E402
from daemon import Daemon  # noqa: E402

GIVE_UP_SECONDS = 30.0


def first_answer(daemon):
    """Seconds from the exec to the first 200 for GET /api/status."""
    request = http_wire.build("GET", "/api/status", port=daemon.http_port)
    started = time.perf_counter()
    daemon.start()
    while True:
        try:
            reply = http_wire.parse(http_wire.exchange(daemon.http_port, request, timeout=5.0))
            if reply is not None and reply.status == 200:
                return time.perf_counter() - started
        except (ConnectionRefusedError, ConnectionResetError, socket.timeout):
            pass
        if not daemon.running():
            raise RuntimeError("daemon ended with %s before answering:\n%s" % (daemon.process.returncode, daemon.stderr()))
        if time.perf_counter() - started > GIVE_UP_SECONDS:
            raise RuntimeError("no answer within %.0f s" % GIVE_UP_SECONDS)
        time.sleep(0.0005)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default=os.path.join(HERE, "..", "build", "release", "src", "tavru-matter-controller"))
    parser.add_argument("--runs", type=int, default=20)
    args = parser.parse_args()
    os.environ["TAVRU_DAEMON_BINARY"] = os.path.abspath(args.binary)

    with Daemon({"log": {"level": "info"}}) as daemon:
        cold = first_answer(daemon)
        daemon.process.kill()
        daemon.process.wait()
        warm = []
        for _ in range(args.runs):
            warm.append(first_answer(daemon))
            daemon.process.kill()
            daemon.process.wait()
    warm.sort()
    print("exec to the first answer of GET /api/status: 1 cold start, %d on the existing storage" % args.runs)
    print("BENCH startup_cold_ms %.1f" % (cold * 1000))
    print("BENCH startup_p50_ms %.1f" % (statistics.median(warm) * 1000))
    print("BENCH startup_max_ms %.1f" % (warm[-1] * 1000))


if __name__ == "__main__":
    main()
