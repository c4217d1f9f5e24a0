"""Connections that misbehave: one that never finishes its upgrade is dropped
at the 30-s deadline, one that floods requests without reading its replies is
closed while another application keeps receiving its heartbeats, connections
holding large unfinished messages are closed (1009) once together they reach
the input budget and give their memory back, and a taken WebSocket port
leaves the HTTP API serving."""

import asyncio
import socket
import threading
import time
import unittest

import http_wire
import ws_client
from daemon import Daemon, sanitized_binary

UPGRADE_DEADLINE = 30.0
MIB = 1024 * 1024
# What all connections together may hold of incoming messages (the daemon's default).
INPUT_BUDGET = 64 * MIB
TOO_BIG = 1009


def rss_bytes(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmRSS for %d" % pid)


def hold_unfinished(port, size, source=None):
    """A connection that has sent all but the last byte of a `size`-byte message;
    (socket, error) where error is what ended the sending, if anything."""
    s = ws_client.raw_connection(port, source=source)
    try:
        s.sendall(ws_client.frame_header(size) + b" " * (size - 1))
        return s, None
    except OSError as e:
        return s, e


class UnfinishedUpgradeTest(unittest.TestCase):
    def test_unfinished_upgrade_is_dropped_at_the_deadline(self):
        with Daemon() as daemon:
            daemon.start()
            daemon.wait_listening()
            with socket.create_connection(("127.0.0.1", daemon.ws_port), timeout=UPGRADE_DEADLINE + 15) as s:
                s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                started = time.monotonic()
                try:
                    data = s.recv(4096)
                except ConnectionResetError:
                    data = b""
                waited = time.monotonic() - started
            self.assertEqual(data, b"")
            self.assertGreater(waited, UPGRADE_DEADLINE - 2)
            self.assertLess(waited, UPGRADE_DEADLINE + 10)
            self.assertIn("Failed to read HTTP request", daemon.log("websocket"))


class FloodTest(unittest.IsolatedAsyncioTestCase):
    async def test_a_client_that_does_not_read_is_closed_and_others_keep_their_heartbeats(self):
        with Daemon() as daemon:
            daemon.start()
            daemon.wait_listening()
            async with ws_client.connect(daemon, source="calm") as calm:
                await ws_client.next_event(calm, "heartbeat", timeout=5)

                flood = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                flood.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                flood.settimeout(60)
                flood.connect(("127.0.0.1", daemon.ws_port))
                flood.sendall(ws_client.upgrade_request(daemon.ws_port, source="flood"))
                head = b""
                while b"\r\n\r\n" not in head:
                    head += flood.recv(1)
                self.assertTrue(head.startswith(b"HTTP/1.1 101"), head)

                frame = ws_client.masked_frame(ws_client.envelope("event", "controller-certificates").encode())
                outcome = {}

                def pour():
                    sent = 0
                    try:
                        while sent < 2000000:
                            flood.sendall(frame * 50)
                            sent += 50
                        outcome["result"] = "never dropped"
                    except OSError as e:
                        outcome["result"] = "dropped"
                        outcome["error"] = e
                    outcome["sent"] = sent

                pourer = threading.Thread(target=pour)
                pourer.start()
                beats = 0
                deadline = time.monotonic() + 60
                while pourer.is_alive() and time.monotonic() < deadline:
                    try:
                        await ws_client.next_event(calm, "heartbeat", timeout=1)
                        beats += 1
                    except asyncio.TimeoutError:
                        pass
                await asyncio.get_running_loop().run_in_executor(None, pourer.join, 5)
                flood.close()
                self.assertEqual(outcome.get("result"), "dropped", outcome)
                log = daemon.wait_for_log("websocket", "the peer is not reading")
                self.assertIn("Closing the connection of app 'flood'", log)

                # The calm application still gets heartbeats and answers.
                await ws_client.next_event(calm, "heartbeat", timeout=15)
                self.assertEqual((await ws_client.request(calm, "query", "registered-devices"))["name"], "registered-devices")
                daemon.wait_for_log("websocket", "Notifying MatterAgent of app 'flood' disconnection")


class InputBudgetTest(unittest.TestCase):
    def test_unfinished_messages_are_bounded_together_and_their_memory_returns(self):
        size = 15 * MIB
        measurable = not sanitized_binary()
        with Daemon() as daemon:
            daemon.start()
            daemon.wait_listening()
            pid = daemon.process.pid
            baseline = rss_bytes(pid)
            held = []
            results = {}

            def one(i):
                results[i] = hold_unfinished(daemon.ws_port, size, source="big-%d" % i)

            try:
                threads = [threading.Thread(target=one, args=(i,)) for i in range(12)]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join(120)
                held = [results[i][0] for i in sorted(results)]
                time.sleep(1.0)
                peak = rss_bytes(pid)
                codes = [ws_client.close_code(s, timeout=1) for s in held]
                log = daemon.wait_for_log("websocket", "input buffers of all connections are full")
                # At most the budget's worth of them stays; the rest were closed with 1009.
                kept = codes.count(None)
                self.assertLessEqual(kept * size, INPUT_BUDGET, codes)
                self.assertIn(TOO_BIG, codes)
                self.assertIn("Read error: the WebSocket input buffers of all connections are full", log)
                # Twelve 15-MiB messages would be 180 MiB; the daemon holds about
                # the budget. The sanitizer's shadow and quarantine make its
                # resident size say nothing of that.
                if not measurable:
                    return
                self.assertLess(peak - baseline, INPUT_BUDGET + 48 * MIB, (baseline, peak))
            finally:
                for s in held:
                    s.close()

            # The connections' memory is given back once they are gone: what
            # stays is the daemon's own growth, well below what they held.
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and rss_bytes(pid) - baseline > 48 * MIB:
                time.sleep(0.2)
            self.assertLess(rss_bytes(pid) - baseline, 48 * MIB, (baseline, peak, rss_bytes(pid)))

            # And the budget is whole again: a large message is read and answered.
            s = ws_client.raw_connection(daemon.ws_port)
            try:
                body = ('{"type":"query","name":"nothing","data":["%s"]}' % ("x" * (8 * MIB))).encode()
                s.sendall(ws_client.frame_header(len(body)) + body)
                s.settimeout(30)
                reply = b""
                while b"not_implemented" not in reply:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    reply += chunk
                self.assertIn(b"not_implemented", reply)
            finally:
                s.close()


class PortTakenTest(unittest.TestCase):
    def test_http_keeps_working_while_the_websocket_port_is_taken(self):
        with Daemon() as daemon, socket.socket(socket.AF_INET, socket.SOCK_STREAM) as holder:
            holder.bind(("127.0.0.1", daemon.ws_port))
            holder.listen(1)
            daemon.start()
            daemon.wait_listening(ports=[daemon.http_port])
            r = http_wire.request(daemon.http_port, "GET", "/api/status")
            self.assertEqual(r.status, 200)
            log = daemon.wait_for_log("websocket", "Error binding to")
            self.assertIn("WebSocketServer: Error binding to 127.0.0.1:%d: Address already in use" % daemon.ws_port, log)
            self.assertNotIn("Started message dispatcher thread", log)
            self.assertTrue(daemon.running())


if __name__ == "__main__":
    unittest.main()
