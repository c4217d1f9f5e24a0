"""The HTTP server over real loopback connections: 404s, routing, one request
per connection, the read limits, and accepting again after running out of
file descriptors."""

import os
import resource
import socket
import time
import unittest

import http_wire
from daemon import Daemon, SharedDaemon, sanitized_binary


class HttpServerTest(SharedDaemon, unittest.TestCase):
    port_attr = "http_port"

    def get(self, target, method="GET", **kwargs):
        return http_wire.request(self.port, method, target, **kwargs)

    def test_not_found_body_names_the_full_target(self):
        cases = [
            ("/nowhere", b'{"error":"Not found", "path":"/nowhere"}'),
            ("/nowhere?a=1&b", b'{"error":"Not found", "path":"/nowhere?a=1&b"}'),
            ('/q"uote\\back', b'{"error":"Not found", "path":"/q\\"uote\\\\back"}'),
            ("/api/", b'{"error":"Not found", "path":"/api/"}'),
            ("/API/status", b'{"error":"Not found", "path":"/API/status"}'),
        ]
        for target, body in cases:
            with self.subTest(target=target):
                r = self.get(target)
                self.assertEqual(r.status, 404)
                self.assertEqual(r.headers["content-type"], "application/json")
                self.assertEqual(r.body, body)

    def test_routes_match_method_and_exact_path_and_ignore_the_query(self):
        cases = [
            ("GET", "/api/status", 200),
            ("GET", "/api/status?verbose=1", 200),
            ("GET", "/api/status/", 404),
            ("GET", "/api/statusx", 404),
            ("HEAD", "/api/status", 404),  # only GET is registered
            ("DELETE", "/api/status", 404),
            ("GET", "/api/v1/verhoeff/generate", 404),
            ("GET", "/api/config?x=1", 200),
        ]
        for method, target, status in cases:
            with self.subTest(method=method, target=target):
                body = "{}" if method == "DELETE" else None
                r = self.get(target, method=method, body=body)
                self.assertEqual(r.status, status, r)

    def test_one_request_per_connection(self):
        first = http_wire.build("GET", "/api/status", port=self.port)
        second = http_wire.build("GET", "/nowhere", port=self.port)
        raw = http_wire.exchange(self.port, first + second)
        response = http_wire.parse(raw)
        self.assertEqual(response.status, 200)
        self.assertEqual(response.headers["connection"], "close")
        self.assertEqual(response.rest, b"", "a second response was sent on the same connection")

        # HTTP/1.0 gets no Connection field, and the connection ends all the same.
        r = self.get("/api/status", version="HTTP/1.0")
        self.assertEqual(r.status, 200)
        self.assertEqual(r.version, "HTTP/1.0")
        self.assertNotIn("connection", r.headers)

    def test_oversized_requests_are_closed_without_a_reply(self):
        big_header = http_wire.build("GET", "/api/status", port=self.port, headers={"X-Pad": "a" * 8200})
        self.assertEqual(http_wire.exchange(self.port, big_header), b"")

        over = http_wire.build("POST", "/api/v1/verhoeff/verify", body=b"1" * (1024 * 1024 + 1), port=self.port)
        self.assertEqual(http_wire.exchange(self.port, over), b"")

        # Exactly 1 MiB is within the limit.
        number = "1" * (1024 * 1024 - len('{"number":""}'))
        r = self.get("/api/v1/verhoeff/verify", method="POST", body='{"number":"%s"}' % number)
        self.assertEqual(r.status, 200)
        self.assertIn(b'"valid":', r.body)

        # A malformed request line is closed without a reply too.
        self.assertEqual(http_wire.exchange(self.port, b"NOT HTTP\r\n\r\n"), b"")

    def test_head_replies_have_no_body(self):
        for target in ("/api/status", "/nowhere"):
            with self.subTest(target=target):
                raw = http_wire.exchange(self.port, http_wire.build("HEAD", target, port=self.port))
                head, _, rest = raw.partition(b"\r\n\r\n")
                self.assertTrue(head.startswith(b"HTTP/1.1 404 "), raw)  # only GET is registered
                self.assertEqual(rest, b"", "HEAD reply carried a body")
                would_be = b'{"error":"Not found", "path":"%s"}' % target.encode()
                self.assertTrue(head.endswith(b"\r\nContent-Length: %d" % len(would_be)), head)

    def test_a_transfer_coding_other_than_chunked_is_closed_without_a_reply(self):
        number = b'{"number":"236"}'
        head = b"POST /api/v1/verhoeff/verify HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        chunked = b"%x\r\n%s\r\n0\r\n\r\n" % (len(number), number)
        cases = [
            (b"Transfer-Encoding: xchunked\r\nContent-Length: %d\r\n" % len(number), number, False),
            (b"Content-Length: %d\r\nTransfer-Encoding: xchunked\r\n" % len(number), number, False),
            (b"Transfer-Encoding: gzip, chunked\r\n", chunked, False),
            (b"Transfer-Encoding: chunked\r\n", chunked, True),
        ]
        for fields, body, served in cases:
            with self.subTest(fields=fields):
                raw = http_wire.exchange(self.port, head + fields + b"\r\n" + body)
                if served:
                    self.assertEqual(http_wire.parse(raw).status, 200)
                else:
                    self.assertEqual(raw, b"")

    def test_request_and_response_lines_are_logged(self):
        # Query values other than nodeId, endpointId and force stay out of the log.
        self.get("/api/status?probe=log&nodeId=5")
        text = self.daemon.wait_for_log("http", "HTTP Response 200 for GET /api/status?probe,nodeId=5 (")
        self.assertIn("HTTP GET /api/status?probe,nodeId=5\n", text)
        self.assertNotIn("probe=log", text)


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


class AcceptWithoutDescriptorsTest(unittest.TestCase):
    def test_accept_pauses_when_out_of_descriptors_and_recovers(self):
        if sanitized_binary():
            self.skipTest("the sanitizer runtime needs free descriptors itself (its memory probe opens a pipe)")
        with Daemon() as daemon:
            daemon.start()
            # Both servers listen and the start-up has finished opening what it
            # keeps open, so the descriptors counted below are the steady ones.
            daemon.wait_listening()
            daemon.wait_for_log("general", "Starting I/O service with")
            pid = daemon.process.pid
            in_use = len(os.listdir("/proc/%d/fd" % pid))
            soft, hard = resource.prlimit(pid, resource.RLIMIT_NOFILE)
            resource.prlimit(pid, resource.RLIMIT_NOFILE, (in_use + 2, hard))

            # Idle connections hold a session (and a descriptor) each; the
            # ones beyond the limit wait in the kernel's backlog, on both ports.
            held = [socket.create_connection(("127.0.0.1", daemon.http_port)) for _ in range(8)]
            held += [socket.create_connection(("127.0.0.1", daemon.ws_port)) for _ in range(2)]
            try:
                time.sleep(0.3)
                ticks_per_second = os.sysconf("SC_CLK_TCK")
                before = cpu_ticks(pid)
                time.sleep(1.0)
                used = (cpu_ticks(pid) - before) / ticks_per_second
                self.assertLess(used, 0.3, "accept spins while out of descriptors (%.2f s CPU in 1 s)" % used)
            finally:
                for s in held:
                    s.close()
            resource.prlimit(pid, resource.RLIMIT_NOFILE, (soft, hard))

            deadline = time.monotonic() + 10
            while True:
                r = http_wire.request(daemon.http_port, "GET", "/api/status")
                if r is not None and r.status == 200:
                    break
                self.assertLess(time.monotonic(), deadline, "no request served after descriptors were freed")
                time.sleep(0.1)
            self.assertTrue(daemon.running())


if __name__ == "__main__":
    unittest.main()
