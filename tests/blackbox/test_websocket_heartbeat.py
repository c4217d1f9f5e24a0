"""Heartbeats and the connection's life over real connections: the first
heartbeat right after the handshake, none for anonymous connections, and one
disconnection notice per identified connection however it ends."""

import asyncio
import re
import socket
import struct
import time
import unittest

import ws_client
from daemon import SharedDaemon


def disconnect_lines(daemon, app):
    text = daemon.log("websocket")
    return [l for l in text.splitlines() if "MatterAgent of app '%s' disconnection" % app in l]


class HeartbeatTest(SharedDaemon, unittest.IsolatedAsyncioTestCase):
    async def test_first_heartbeat_at_once_with_only_online_nodes(self):
        async with ws_client.connect(self.daemon, source="beat") as ws:
            started = time.monotonic()
            beat = await ws_client.next_event(ws, "heartbeat", timeout=5)
            self.assertLess(time.monotonic() - started, 3)
            self.assertEqual(beat, {"type": "event", "name": "heartbeat", "data": []})
            # Registered nodes that are not online are left out.
            await ws_client.request(ws, "command", "register-devices", [{"nodeIds": [31, 32]}])
            beat = await ws_client.next_event(ws, "heartbeat", timeout=15)
            self.assertEqual(beat["data"], [])
        self.assertIn("Starting heartbeat for app 'beat'", self.daemon.log("websocket"))

    async def test_each_connection_gets_its_own_heartbeats(self):
        async def count_heartbeats(ws, window):
            loop = asyncio.get_running_loop()
            deadline = loop.time() + window
            n = 0
            while True:
                try:
                    await ws_client.next_event(ws, "heartbeat", timeout=max(0.01, deadline - loop.time()))
                    n += 1
                except asyncio.TimeoutError:
                    return n

        async with ws_client.connect(self.daemon, source="twice") as a, ws_client.connect(self.daemon, source="twice") as b:
            for ws in (a, b):
                await ws_client.next_event(ws, "heartbeat", timeout=5)
            # The next pass of each connection comes about 10 s after its first:
            # one heartbeat in 15 s, not one per connection of the application.
            counts = await asyncio.gather(count_heartbeats(a, 15), count_heartbeats(b, 15))
            self.assertEqual(counts, [1, 1])

    async def test_anonymous_connection_gets_no_heartbeat(self):
        async with ws_client.connect(self.daemon) as ws:
            with self.assertRaises(asyncio.TimeoutError):
                await ws_client.next_event(ws, "heartbeat", timeout=11)
            self.assertEqual((await ws_client.request(ws, "query", "nothing"))["name"], "not_implemented")

    async def test_each_close_gives_one_disconnect_notice(self):
        # A normal close.
        async with ws_client.connect(self.daemon, source="leaver-normal") as ws:
            await ws_client.next_event(ws, "heartbeat", timeout=5)
        # The peer vanishes: a TCP reset without a close frame.
        raw = socket.create_connection(("127.0.0.1", self.daemon.ws_port), timeout=10)
        raw.sendall(ws_client.upgrade_request(self.daemon.ws_port, source="leaver-reset"))
        self.assertTrue(raw.recv(4096).startswith(b"HTTP/1.1 101"))
        self.daemon.wait_for_log("websocket", "Starting heartbeat for app 'leaver-reset'")
        raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        raw.close()
        # A refused upgrade never told the agent anything.
        ws_client.raw_upgrade(self.daemon.ws_port, origin="null", source="leaver-refused")

        for app in ("leaver-normal", "leaver-reset"):
            text = self.daemon.wait_for_log("websocket", "Notifying MatterAgent of app '%s' disconnection" % app)
            self.daemon.wait_for_log("websocket", "Heartbeat loop ended for app '%s'" % app)
            # The session's destructor, the last place a second notice could
            # come from, has run once it writes its last line.
            notice = re.search(r"WebSocketSession (\S+): Notifying MatterAgent of app '%s' disconnection" % app, text)
            self.daemon.wait_for_log("websocket", "WebSocketSession %s: Destroyed" % notice.group(1), after=notice.group(0))
        log = self.daemon.log("websocket")
        self.assertEqual(len(disconnect_lines(self.daemon, "leaver-normal")), 1, log)
        self.assertEqual(len(disconnect_lines(self.daemon, "leaver-reset")), 1, log)
        self.assertEqual(disconnect_lines(self.daemon, "leaver-refused"), [])
        self.assertNotIn("Notifying MatterAgent of app 'leaver-refused'", log)


if __name__ == "__main__":
    unittest.main()
