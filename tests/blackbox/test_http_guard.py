"""The request guard on real connections: Host literals (with ports and IPv6
brackets), Content-Type for state-changing methods, and what a refused request
gets back and leaves in the logs."""

import unittest

import http_wire
from daemon import SharedDaemon

HOST_REFUSED = b'{"error":"HOST_NOT_ALLOWED","message":"Host is not a loopback literal"}'
HOST_MISSING = b'{"error":"HOST_NOT_ALLOWED","message":"Host header is missing"}'
NOT_JSON = b'{"error":"UNSUPPORTED_MEDIA_TYPE","message":"Content-Type is not application/json"}'


class RequestGuardTest(SharedDaemon, unittest.TestCase):
    port_attr = "http_port"

    def test_host_forms(self):
        cases = [
            ("127.0.0.1", 200),
            ("localhost", 200),
            ("LOCALHOST:8080", 200),
            ("[::1]:18510", 200),
            ("[::1]", 200),
            ("localhost:0", 200),
            ("localhost:99999", 200),
            ("localhost:", 421),
            ("localhost:123456", 421),
            ("localhost:80a", 421),
            ("::1", 421),
            ("127.0.0.2", 421),
            ("127.0.0.1.example", 421),
            ("localhost.localdomain", 421),
            ("", 421),
            ("evil.example:80", 421),
        ]
        for host, status in cases:
            with self.subTest(host=host):
                r = http_wire.request(self.port, "GET", "/api/status", host=host)
                self.assertEqual(r.status, status, r)
                if status == 421:
                    self.assertEqual(r.body, HOST_REFUSED)
                    self.assertEqual(r.headers["content-type"], "application/json")

    def test_missing_host(self):
        for version in ("HTTP/1.1", "HTTP/1.0"):
            with self.subTest(version=version):
                r = http_wire.request(self.port, "GET", "/api/status", host=None, version=version)
                self.assertEqual(r.status, 421)
                self.assertEqual(r.body, HOST_MISSING)

    def test_two_host_fields_are_a_foreign_host(self):
        for first, second in (("127.0.0.1", "evil.example"), ("evil.example", "127.0.0.1"), ("localhost", "localhost")):
            with self.subTest(first=first, second=second):
                raw = ("GET /api/status HTTP/1.1\r\nHost: %s\r\nHost: %s\r\n\r\n" % (first, second)).encode()
                r = http_wire.parse(http_wire.exchange(self.port, raw))
                self.assertEqual(r.status, 421)
                self.assertEqual(r.body, HOST_REFUSED)

    def test_foreign_host_is_refused_before_routing(self):
        r = http_wire.request(self.port, "GET", "/no-such-route", host="evil.example")
        self.assertEqual(r.status, 421)

    def test_content_type_for_methods_that_change_state(self):
        number = '{"number":"236"}'
        cases = [
            ("POST", "application/json", number, 200),
            ("POST", "Application/JSON; charset=utf-8", number, 200),
            ("POST", "application/json ;x", number, 200),
            ("POST", None, number, 415),
            ("POST", None, "", 415),
            ("POST", "application/jsonx", number, 415),
            ("POST", "application/json-patch+json", number, 415),
            ("POST", "text/json", number, 415),
            ("POST", "application/ json", number, 415),
            ("PUT", None, None, 415),
            ("DELETE", None, None, 415),
            ("PATCH", "text/plain", "x", 415),
        ]
        for method, content_type, body, status in cases:
            with self.subTest(method=method, content_type=content_type, body=body):
                r = http_wire.request(self.port, method, "/api/v1/verhoeff/generate", body=body, content_type=content_type)
                self.assertEqual(r.status, status, r)
                if status == 415:
                    self.assertEqual(r.body, NOT_JSON)

    def test_reads_pass_with_any_content_type_and_origin_is_not_examined(self):
        for method, target, status in (("GET", "/api/status", 200), ("HEAD", "/nowhere", 404)):
            r = http_wire.request(self.port, method, target, content_type="text/plain",
                                  headers={"Origin": "http://evil.example"})
            self.assertEqual(r.status, status, r)

    def test_refusals_are_logged_with_printable_values(self):
        # The audit side of refusals is in test_http_audit (its throttle needs a fresh daemon).
        http_wire.request(self.port, "GET", "/api/status?nodeId=5", host="h" * 90)
        http_wire.request(self.port, "POST", "/api/v1/verhoeff/verify", body="{}", content_type="text/\xe9plain")
        text = self.daemon.wait_for_log("http", "HTTP request rejected: Content-Type is not application/json ('text/?plain') "
                                                "for POST /api/v1/verhoeff/verify")
        self.assertIn("[warning] http - HTTP request rejected: Host is not a loopback literal ('%s...') for GET "
                      "/api/status?nodeId=5" % ("h" * 80), text)
        self.assertIn("HTTP Response 421 for GET /api/status?nodeId=5 (", text)


if __name__ == "__main__":
    unittest.main()
