"""The HTTP server under hostile local load, at a small scale: idle, slow and
short-bodied connections against a lowered descriptor limit, bodies in
transit, a connection table larger than /proc/net/tcp was ever read, and a
flood of refused requests beside a caller-policy refusal."""

import os
import re
import resource
import select
import socket
import threading
import time
import unittest

import http_wire
from daemon import IN_PRIVATE_NETWORK_NAMESPACE, Daemon, sanitized_binary
from test_http_caller_policy import FOREIGN_REFUSAL, call_as

REQUEST_DEADLINE = 30  # seconds, the server's default
MIB = 1024 * 1024


def started(daemon):
    """Starts the daemon and waits until start-up has opened everything it keeps open."""
    daemon.start()
    daemon.wait_listening()
    daemon.wait_for_log("general", "Starting I/O service with")
    return daemon


def limit_descriptors(test, daemon, spare):
    """Lets the daemon open only `spare` descriptors beyond those it holds now."""
    if sanitized_binary():
        test.skipTest("the sanitizer runtime needs free descriptors itself (its memory probe opens a pipe)")
    pid = daemon.process.pid
    in_use = len(os.listdir("/proc/%d/fd" % pid))
    _, hard = resource.prlimit(pid, resource.RLIMIT_NOFILE)
    resource.prlimit(pid, resource.RLIMIT_NOFILE, (in_use + spare, hard))


def rss_bytes(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmRSS for %d" % pid)


def connect(port):
    return socket.create_connection(("127.0.0.1", port))


def closed_without_reply(sock, timeout):
    """True when the server closed sock without sending a byte within timeout."""
    sock.settimeout(timeout)
    try:
        return sock.recv(1) == b""
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


class SlowAndIdleConnectionsTest(unittest.TestCase):
    def test_connections_holding_a_session_end_at_the_deadline_and_others_are_served(self):
        with Daemon() as daemon:
            port = started(daemon).http_port
            spare = 12
            limit_descriptors(self, daemon, spare)

            # A header trickled one byte every 3 s, a body shorter than its
            # length, and idle connections: more than the daemon has
            # descriptors for, so the rest wait in the kernel's backlog.
            slow = connect(port)
            stop = threading.Event()

            def trickle():
                for byte in b"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n":
                    try:
                        slow.send(bytes([byte]))
                    except OSError:
                        return
                    if stop.wait(3):
                        return

            sender = threading.Thread(target=trickle, daemon=True)
            sender.start()
            short = connect(port)
            short.sendall(http_wire.build("POST", "/api/v1/verhoeff/verify", port=port,
                                          headers={"Content-Length": "100"}, content_type="application/json") + b'{"nu')
            idle = [connect(port) for _ in range(spare + 4)]
            try:
                started_at = time.monotonic()
                raw = http_wire.exchange(port, http_wire.build("GET", "/api/status", port=port),
                                         timeout=REQUEST_DEADLINE * 3)
                waited = time.monotonic() - started_at
                self.assertEqual(http_wire.parse(raw).status, 200, raw)
                # Served once the first sessions' deadline freed their descriptors.
                self.assertLess(waited, REQUEST_DEADLINE * 2.5)
                for name, sock in [("slow", slow), ("short body", short), ("idle", idle[0])]:
                    with self.subTest(connection=name):
                        self.assertTrue(closed_without_reply(sock, 5), name + " connection still open or answered")
            finally:
                stop.set()
                for sock in [slow, short] + idle:
                    sock.close()
                sender.join()
            self.assertTrue(daemon.running())


class BodiesInTransitTest(unittest.TestCase):
    def test_memory_is_bounded_by_the_requests_being_read_not_by_the_connections(self):
        with Daemon() as daemon:
            port = started(daemon).http_port
            pid = daemon.process.pid
            spare = 16
            limit_descriptors(self, daemon, spare)
            before = rss_bytes(pid)

            # Each connection sends all but the last byte of a 1 MiB body and then waits.
            head = http_wire.build("POST", "/api/v1/verhoeff/verify", port=port,
                                   headers={"Content-Length": str(MIB)}, content_type="application/json")
            body = b"x" * (MIB - 1)
            connections = [connect(port) for _ in range(spare * 3)]

            def send(sock):
                sock.settimeout(REQUEST_DEADLINE)
                try:
                    sock.sendall(head + body)
                except OSError:
                    pass  # the ones in the backlog fill their buffers and wait

            senders = [threading.Thread(target=send, args=(s,), daemon=True) for s in connections]
            try:
                for t in senders:
                    t.start()
                peak = before
                settle = time.monotonic() + 5
                while time.monotonic() < settle:
                    peak = max(peak, rss_bytes(pid))
                    time.sleep(0.1)
                growth = peak - before
                # What the sessions the daemon can hold may buffer, with room
                # for allocator slack; the connections waiting in the backlog cost nothing.
                bound = spare * 1.25 * MIB + 24 * MIB
                self.assertLess(growth, bound, "memory grew by %.1f MiB with %d connections sending bodies"
                                % (growth / MIB, len(connections)))
            finally:
                for s in connections:
                    s.close()
                for t in senders:
                    t.join()

            deadline = time.monotonic() + 10
            while True:
                r = http_wire.request(port, "GET", "/api/status")
                if r is not None and r.status == 200:
                    break
                self.assertLess(time.monotonic(), deadline, "no request served after the senders left")
                time.sleep(0.1)


def hold_connections(ports, count, ready, release):
    """In a forked child: opens count connections spread over ports (never
    accepted), says so on ready, and holds them until release is closed."""
    code = 1
    try:
        _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        held = []
        for i in range(count):
            held.append(socket.create_connection(("127.0.0.1", ports[i % len(ports)]), timeout=10))
        os.write(ready, b"1")
        os.read(release, 1)
        code = 0
    finally:
        os._exit(code)


class LargeConnectionTableTest(unittest.TestCase):
    HOLDERS = 2
    PER_HOLDER = 14000  # two rows each: 56,000 rows, twice what 4 MiB of /proc/net/tcp held
    LISTENERS = 8       # each connection waits in a listener's accept queue (at most 4096 each)

    def test_root_is_identified_on_guarded_routes(self):
        if not IN_PRIVATE_NETWORK_NAMESPACE:
            self.skipTest("needs a private network namespace: the connections would crowd the host's table")
        _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard < self.PER_HOLDER + 100:
            self.skipTest("descriptor limit %d is too low to hold the connections" % hard)
        listeners = []
        for _ in range(self.LISTENERS):
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.bind(("127.0.0.1", 0))
            listener.listen(4096)
            listeners.append(listener)
        ports = [l.getsockname()[1] for l in listeners]
        # One release pipe for every holder: each ends when the test closes its write end.
        release_r, release_w = os.pipe()
        holders = []
        try:
            for _ in range(self.HOLDERS):
                ready_r, ready_w = os.pipe()
                pid = os.fork()
                if pid == 0:
                    os.close(release_w)
                    hold_connections(ports, self.PER_HOLDER, ready_w, release_r)
                os.close(ready_w)
                holders.append((pid, ready_r))
            for _, ready_r in holders:
                readable, _, _ = select.select([ready_r], [], [], 120)
                self.assertTrue(readable and os.read(ready_r, 1) == b"1", "a holder could not open its connections")

            with open("/proc/net/tcp", "rb") as f:
                table = len(f.read())
            self.assertGreater(table, 2 * 4 * MIB, "the table is not larger than the old read cap")

            with Daemon() as daemon:
                port = started(daemon).http_port
                for i in range(10):
                    r = http_wire.request(port, "POST", "/api/config", body={})
                    self.assertEqual(r.status, 200, "request %d: %r" % (i, r))
                text = daemon.log("audit")
                self.assertNotIn("could not be determined", text)
                served = re.findall(r'AUDIT served peer=127\.0\.0\.1:\d+ uid=(\d+) method=POST path="/api/config"', text)
                self.assertEqual(served, [str(os.geteuid())] * 10)
        finally:
            os.close(release_w)
            os.close(release_r)
            for pid, ready_r in holders:
                os.close(ready_r)
                os.waitpid(pid, 0)
            for listener in listeners:
                listener.close()


class RefusalQuotasTest(unittest.TestCase):
    def test_policy_refusals_reach_the_audit_log_after_a_flood_of_guard_refusals(self):
        if os.geteuid() != 0:
            self.skipTest("needs root: the refused caller runs as another user")
        with Daemon() as daemon:
            port = started(daemon).http_port
            for i in range(25):
                r = http_wire.request(port, "GET", "/api/status?nodeId=%d" % i, host=None)
                self.assertEqual(r.status, 421)
            self.assertEqual(call_as(4243, port), FOREIGN_REFUSAL)
            text = daemon.wait_for_log("audit", "uid=4243")
            lines = [l for l in text.splitlines() if "AUDIT rejected" in l]
            guard = [l for l in lines if "Host header is missing" in l]
            self.assertEqual(len(guard), 20)
            policy = [l for l in lines if 'path="/api/config"' in l]
            self.assertEqual(len(policy), 1, "\n".join(lines))
            self.assertRegex(policy[0], r"\[warning\] audit - AUDIT rejected peer=127\.0\.0\.1:\d+ uid=4243 method=POST "
                                        r"path=\"/api/config\" status=403 reason=\"caller uid 4243 is not allowed\"$")


if __name__ == "__main__":
    unittest.main()
