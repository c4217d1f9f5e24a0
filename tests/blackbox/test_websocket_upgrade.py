"""The WebSocket upgrade on real connections: the request guard (Host and
Origin), the audit line of a refusal, the handshake's Server header and the
cap on connections per application."""

import asyncio
import unittest

import ws_client
from daemon import SharedDaemon

HOST_MISSING = {"error": "HOST_NOT_ALLOWED", "message": "Host header is missing"}
HOST_REFUSED = {"error": "HOST_NOT_ALLOWED", "message": "Host is not a loopback literal"}
ORIGIN_REFUSED = {"error": "ORIGIN_NOT_ALLOWED", "message": "Origin is not a loopback origin"}


class UpgradeGuardTest(SharedDaemon, unittest.TestCase):
    port_attr = "ws_port"

    def test_missing_host_is_refused_with_an_audit_line(self):
        for version in ("HTTP/1.1", "HTTP/1.0"):
            with self.subTest(version=version):
                r = ws_client.raw_upgrade(self.port, host=None, version=version, source="guard-app")
                self.assertEqual(r.status, 421)
                self.assertEqual(r.json(), HOST_MISSING)
                self.assertEqual(r.headers["content-type"], "application/json")
        audit = self.daemon.wait_for_log("audit", 'x-source="guard-app"')
        lines = [l for l in audit.splitlines() if 'path="websocket-upgrade"' in l and "Host header is missing" in l]
        self.assertTrue(lines, audit)
        self.assertRegex(lines[0], r"\[warning\] audit - AUDIT rejected peer=127\.0\.0\.1:\d+ uid=\d+ method=GET "
                                   r"path=\"websocket-upgrade\" reason=\"Host header is missing \('\(absent\)'\)\" "
                                   r"x-source=\"guard-app\"$")
        self.assertNotIn("status=", lines[0])
        self.assertIn("Upgrade rejected: Host header is missing ('(absent)'), x-source 'guard-app'",
                      self.daemon.log("websocket"))

    def test_host_and_origin_forms(self):
        cases = [
            (dict(host="evil.example"), 421, HOST_REFUSED),
            (dict(extra=["Host: evil.example"]), 421, HOST_REFUSED),
            (dict(origin="null"), 403, ORIGIN_REFUSED),
            (dict(origin="http://localhost/"), 403, ORIGIN_REFUSED),
            (dict(origin="http://evil.example"), 403, ORIGIN_REFUSED),
            (dict(origin="file://localhost"), 403, ORIGIN_REFUSED),
            (dict(origin="http://localhost:3000"), 101, None),
            (dict(host="localhost:18520"), 101, None),
            (dict(host="[::1]", origin="ws://[::1]:18520"), 101, None),
        ]
        for fields, status, body in cases:
            with self.subTest(**fields):
                r = ws_client.raw_upgrade(self.port, **fields)
                self.assertEqual(r.status, status, r)
                if body is not None:
                    self.assertEqual(r.json(), body)
                    self.assertEqual(r.headers.get("connection", "").lower(), "close")

    def test_handshake_names_the_server(self):
        r = ws_client.raw_upgrade(self.port)
        self.assertEqual(r.status, 101)
        self.assertEqual(r.headers["server"], "Matter WebSocket API v1.0")

    def test_long_x_source_is_cut_in_the_audit_line(self):
        source = "s" * 100
        r = ws_client.raw_upgrade(self.port, origin="null", source=source)
        self.assertEqual(r.status, 403)
        audit = self.daemon.wait_for_log("audit", "Origin is not a loopback origin")
        self.assertIn('x-source="%s..."' % ("s" * 80), audit)
        self.assertNotIn("s" * 81, audit)


class ConnectionCapTest(SharedDaemon, unittest.IsolatedAsyncioTestCase):
    CAP = 8

    async def test_connections_of_one_application_are_capped(self):
        open_ = []
        try:
            for _ in range(self.CAP):
                open_.append(await ws_client.connect(self.daemon, source="crowd"))
            with self.assertRaises(ws_client.websockets.InvalidStatusCode) as refused:
                await ws_client.connect(self.daemon, source="crowd")
            self.assertEqual(refused.exception.status_code, 429)
            self.assertIn("Connection refused: app 'crowd' already has 8 connections", self.daemon.log("websocket"))
            # Audited like the guard's refusals.
            audit = self.daemon.wait_for_log("audit", "Too many connections for this application")
            self.assertRegex(audit, r"\[warning\] audit - AUDIT rejected peer=127\.0\.0\.1:\d+ uid=\d+ method=GET "
                                    r"path=\"websocket-upgrade\" reason=\"Too many connections for this application "
                                    r"\('crowd'\)\" x-source=\"crowd\"\n")
            # Other applications and anonymous connections are not affected.
            async with ws_client.connect(self.daemon, source="other") as other:
                self.assertEqual((await ws_client.next_event(other, "heartbeat"))["data"], [])
            async with ws_client.connect(self.daemon) as anonymous:
                reply = await ws_client.request(anonymous, "query", "nothing")
                self.assertEqual(reply["name"], "not_implemented")
            # A closed connection gives its place back.
            await open_.pop().close()
            deadline = asyncio.get_running_loop().time() + 10
            while True:
                try:
                    open_.append(await ws_client.connect(self.daemon, source="crowd"))
                    break
                except ws_client.websockets.InvalidStatusCode:
                    if asyncio.get_running_loop().time() > deadline:
                        raise
                    await asyncio.sleep(0.1)
        finally:
            for ws in open_:
                await ws.close()


if __name__ == "__main__":
    unittest.main()
