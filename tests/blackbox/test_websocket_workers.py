"""Requests that wait on a device: a connection whose query waits for a node
that is on no network still answers its own requests in order, while other
connections are answered at once; and once every request worker and every
waiting place is taken, a further request gets its "processing_error" reply at
once instead of a place in an endless queue.

The daemon gets a bridge with an address beside loopback, so that it looks for
the node on a network (without one, a read fails at once)."""

import asyncio
import re
import unittest

import realdev
import ws_client
from daemon import SharedDaemon

# A node that is registered but exists on no network: every read of it waits
# for its time-out (about 10 s), every command for the command time-out.
GHOST = 777001
READ_TIMEOUT = 10
# Long enough that the first held commands still run when a loaded machine
# has only just handed the last ones over.
COMMAND_TIMEOUT = 6
# Well under the read time-out, with room for a loaded machine.
PROMPTLY = 4
# Request threads plus requests waiting for one (the daemon's defaults).
IN_FLIGHT_BOUND = 16 + 48
BUSY = {"type": "error", "name": "processing_error", "data": ["Too many requests in progress, try again later"]}


class SlowRequestTest(SharedDaemon, unittest.IsolatedAsyncioTestCase):
    daemon_config = {"matter": {"commandTimeout": {"seconds": COMMAND_TIMEOUT}}}

    @classmethod
    def setUpClass(cls):
        try:
            cls.network = realdev.DeviceNetwork()
        except Exception as e:  # not root, or no bridge support
            raise unittest.SkipTest("cannot make a bridge for the daemon: %s" % e)
        try:
            super().setUpClass()
        except BaseException:
            cls.network.close()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            cls.network.close()

    async def asyncSetUp(self):
        async with ws_client.connect(self.daemon, source="ghost-owner") as owner:
            reply = await ws_client.request(owner, "command", "register-devices", [{"nodeIds": [GHOST]}])
            self.assertEqual(reply["name"], "register-devices", reply)

    async def test_slow_query_delays_only_its_own_connection_and_replies_keep_their_order(self):
        loop = asyncio.get_running_loop()
        async with ws_client.connect(self.daemon, source="slow") as slow, \
                ws_client.connect(self.daemon, source="fast") as fast:
            started = loop.time()
            await slow.send(ws_client.envelope("query", "device-info", [{"nodeId": GHOST}]))
            await slow.send(ws_client.envelope("query", "device-info", [{"nodeId": GHOST}]))
            await slow.send(ws_client.envelope("query", "registered-devices"))
            await slow.send(ws_client.envelope("query", "nothing"))
            # The slow connection's first query is in its worker, waiting for the node.
            log = self.daemon.wait_for_log("websocket", "Notifying MatterAgent of app 'slow' connection")
            notice = re.search(r"WebSocketSession (\S+): Notifying MatterAgent of app 'slow' connection", log)
            self.daemon.wait_for_log("websocket", "WebSocketSession %s: Processing message - type: query, name: device-info"
                                     % notice.group(1), after=notice.group(0))

            for _ in range(3):
                asked = loop.time()
                reply = await ws_client.request(fast, "query", "registered-devices", timeout=PROMPTLY)
                self.assertEqual(reply["name"], "registered-devices")
                self.assertLess(loop.time() - asked, PROMPTLY)
            self.assertLess(loop.time() - started, READ_TIMEOUT, "the fast connection waited for the slow one")

            replies, late_beats = [], 0
            while len(replies) < 4:
                message = await ws_client.receive(slow, timeout=4 * READ_TIMEOUT)
                if message.get("type") != "event":
                    replies.append(message)
                elif message.get("name") == "heartbeat" and loop.time() - started > 1 and len(replies) < 2:
                    late_beats += 1
            # Pushed messages reach the connection while its own query waits.
            self.assertGreaterEqual(late_beats, 1)
            names = [r["name"] for r in replies]
            self.assertIn(names[0], ("device-info", "device_error"), replies[0])
            self.assertIn(names[1], ("device-info", "device_error"), replies[1])
            self.assertEqual(names[2:], ["registered-devices", "not_implemented"])
            # The two queries waited for the device one after the other.
            self.assertGreater(loop.time() - started, 1.5 * READ_TIMEOUT)

    async def test_beyond_the_bound_a_request_is_refused_at_once(self):
        loop = asyncio.get_running_loop()
        # Anonymous connections: the per-application cap does not apply to them.
        # All requests go out in one burst, one more than the bound: a held
        # command can end early (it may join a session attempt the registration
        # started), so a request sent later could find a free place.
        holders = []
        try:
            for _ in range(IN_FLIGHT_BOUND + 1):
                holders.append(await ws_client.connect(self.daemon))
            sent = loop.time()
            for ws in holders:
                await ws.send(ws_client.envelope("command", "onoff-on", [{"nodeId": GHOST, "endpointId": 1}]))

            async def answer(ws):
                reply = await ws_client.next_reply(ws, timeout=10 * COMMAND_TIMEOUT)
                return loop.time() - sent, reply

            answers = await asyncio.gather(*(answer(ws) for ws in holders))
            refused = [(t, r) for t, r in answers if r == BUSY]
            held = [(t, r) for t, r in answers if r != BUSY]
            self.assertEqual(len(refused), 1, [r for _, r in answers if r["name"] != "onoff-on"])
            # Refused while every other request was still held, and promptly.
            self.assertLess(refused[0][0], min(t for t, _ in held))
            self.assertLess(refused[0][0], PROMPTLY)
            self.assertIn("Request refused", self.daemon.log("websocket"))
            # Every held request is still answered.
            for _, reply in held:
                self.assertEqual(reply["name"], "onoff-on", reply)
        finally:
            for ws in holders:
                await ws.close()

if __name__ == "__main__":
    unittest.main()
