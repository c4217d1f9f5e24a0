#!/usr/bin/python3
"""Memory the daemon's WebSocket API takes for input it is sent, and gives
back. Prints figures; asserts nothing.

    /usr/bin/python3 bench/ws_memory.py [DAEMON_BINARY] [--connections N] [--size-mib S] [--apps A]

The daemon defaults to build/release/src/tavru-matter-controller. N connections
(default 64), each of its own application, send all but the last byte of one
S-MiB message (default 15) and hold it; then A connections (default 500) of A
application names are opened and held; last, P connections (default 4) each
send one whole S-MiB request made of tiny values ("data":[0,0,...]) and wait
for its reply. Figures, as `BENCH <name> <value>`:
  ws_memory_baseline_rss_mb     resident size before any connection
  ws_memory_peak_rss_mb         resident size with the unfinished messages held
  ws_memory_after_close_rss_mb  resident size 5 s after they all closed
  ws_memory_closed_1009         connections the daemon closed with 1009
  ws_memory_connections_of_<A>  of the A connections, how many were accepted
  ws_memory_parse_peak_rss_mb   resident size while the P whole requests were handled
  ws_memory_parse_replies       of the P requests, how many were answered
"""

import argparse
import os
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "blackbox"))

import ws_client  # noqa: E402
from daemon import Daemon  # noqa: E402

MIB = 1024 * 1024


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def peak_rss_while(pid, work, count, settle=0.0, period=0.05):
    """Runs work(0..count-1) on threads, sampling the daemon's resident size
    until they end (and `settle` seconds more); returns the highest sample."""
    peak = [rss_mb(pid)]
    done = threading.Event()

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], rss_mb(pid))
            time.sleep(period)

    sampler = threading.Thread(target=sample)
    sampler.start()
    threads = [threading.Thread(target=work, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(300)
    time.sleep(settle)
    done.set()
    sampler.join()
    return max(peak[0], rss_mb(pid))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default=os.path.join(HERE, "..", "build", "release", "src", "tavru-matter-controller"))
    parser.add_argument("--connections", type=int, default=64)
    parser.add_argument("--size-mib", type=int, default=15)
    parser.add_argument("--apps", type=int, default=500)
    parser.add_argument("--parsers", type=int, default=4)
    args = parser.parse_args()
    os.environ.setdefault("TAVRU_DAEMON_BINARY", os.path.abspath(args.binary))
    size = args.size_mib * MIB

    with Daemon() as daemon:
        daemon.start()
        daemon.wait_listening()
        pid = daemon.process.pid
        time.sleep(1)
        baseline = rss_mb(pid)
        sockets = {}

        def hold(i):
            try:
                s = ws_client.raw_connection(daemon.ws_port, source="mem-%d" % i, timeout=60)
            except OSError:
                return
            sockets[i] = s
            try:
                s.sendall(ws_client.frame_header(size) + b" " * (size - 1))
            except OSError:
                pass

        peak = max(baseline, peak_rss_while(pid, hold, args.connections, settle=2))
        closed = sum(1 for s in sockets.values() if ws_client.close_code(s, timeout=0.5) == 1009)
        for s in sockets.values():
            s.close()
        time.sleep(5)
        after = rss_mb(pid)

        accepted = 0
        held = []
        for i in range(args.apps):
            try:
                held.append(ws_client.raw_connection(daemon.ws_port, source="crowd-%d" % i, timeout=10))
                accepted += 1
            except (OSError, ConnectionError):
                pass
        for s in held:
            s.close()

        # Whole requests of tiny values: what handling them costs beside their text.
        head = b'{"type":"query","name":"x","data":[0'
        body = head + b",0" * ((size - len(head) - 2) // 2) + b"]}"
        replies = [0]

        def whole(i):
            try:
                s = ws_client.raw_connection(daemon.ws_port, source="parse-%d" % i, timeout=120)
                s.sendall(ws_client.frame_header(len(body)) + body)
                # Past the heartbeat an identified connection gets first.
                seen = b""
                while not any(k in seen for k in (b"json_parse_error", b"not_implemented", b"processing_error")):
                    chunk = s.recv(4096)
                    if not chunk:
                        break
                    seen = seen[-64:] + chunk
                else:
                    replies[0] += 1
                s.close()
            except OSError:
                pass

        parse_peak = peak_rss_while(pid, whole, args.parsers, period=0.02)

        print("%d connections, each holding an unfinished %d-MiB message" % (args.connections, args.size_mib))
        print("BENCH ws_memory_baseline_rss_mb %.1f" % baseline)
        print("BENCH ws_memory_peak_rss_mb %.1f" % peak)
        print("BENCH ws_memory_after_close_rss_mb %.1f" % after)
        print("BENCH ws_memory_closed_1009 %d" % closed)
        print("BENCH ws_memory_connections_of_%d %d" % (args.apps, accepted))
        print("%d whole %d-MiB requests of tiny values" % (args.parsers, args.size_mib))
        print("BENCH ws_memory_parse_peak_rss_mb %.1f" % parse_peak)
        print("BENCH ws_memory_parse_replies %d" % replies[0])


if __name__ == "__main__":
    main()
