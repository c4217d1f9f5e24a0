"""Requests that wait on devices do not hold up the rest of the API: with
reads of registered nodes that exist on no network in flight, the status,
registration, configuration and Verhoeff routes answer at once, and once the
daemon's bound on device waits (32) is reached a further device request is
answered 503 "Service busy" at once while the others go on."""

import subprocess
import threading
import time
import unittest
import uuid

import daemon as harness
import http_wire
from daemon import SharedDaemon

# Each read of an unreachable node ends after this time-out.
READ_TIMEOUT_S = 8
# The daemon's bound on requests waiting on devices at once.
MAX_DEVICE_WAITS = 32
# "At once" on a loaded CI machine: well under the read time-out.
PROMPT_S = READ_TIMEOUT_S / 2
APP = "slow-devices"


def call(port, method, target, body=None, timeout=READ_TIMEOUT_S * 4):
    """The parsed reply and the seconds it took."""
    started = time.monotonic()
    reply = http_wire.parse(http_wire.exchange(port, http_wire.build(method, target, body, port=port), timeout=timeout))
    return reply, time.monotonic() - started


class SlowDeviceReadsTest(SharedDaemon, unittest.TestCase):
    daemon_config = {"matter": {"attributeRead": {"timeoutSeconds": READ_TIMEOUT_S}}}
    port_attr = "http_port"

    @classmethod
    def setUpClass(cls):
        # A network on which no node answers: the test process's own namespace
        # gets an interface that leads nowhere, so that looking a node up waits
        # for its time-out instead of failing at once for want of any network.
        if not harness.IN_PRIVATE_NETWORK_NAMESPACE:
            raise unittest.SkipTest("needs a private network namespace (root and ip netns)")
        link = "tvs" + uuid.uuid4().hex[:8]
        for command in (["ip", "link", "add", link, "type", "veth", "peer", "name", link + "p"],
                        ["ip", "addr", "add", "10.213.0.1/24", "dev", link],
                        ["ip", "link", "set", link + "p", "up"], ["ip", "link", "set", link, "up"]):
            subprocess.run(command, check=True, capture_output=True)
        super().setUpClass()

    def start_reads(self, node_ids):
        """Starts one basic-info read per node in its own thread; returns the
        threads and the list their (reply, seconds) results go to."""
        results = []
        lock = threading.Lock()

        def read(node):
            outcome = call(self.port, "GET", "/api/v1/basic-info?nodeId=%d" % node)
            with lock:
                results.append(outcome)

        threads = [threading.Thread(target=read, args=(node,)) for node in node_ids]
        for thread in threads:
            thread.start()
        return threads, results

    def wait_in_flight(self, node_ids):
        for node in node_ids:
            self.daemon.wait_for_log("http", "HTTP GET /api/v1/basic-info?nodeId=%d\n" % node, timeout=PROMPT_S)

    def register(self, node_ids):
        reply, seconds = call(self.port, "PUT", "/api/v1/register-devices", {"app": APP, "nodeIds": node_ids})
        self.assertEqual(reply.status, 200, reply.text())
        return seconds

    def test_other_routes_answer_while_four_reads_wait(self):
        nodes = [7101, 7102, 7103, 7104]
        self.register(nodes)
        threads, results = self.start_reads(nodes)
        try:
            self.wait_in_flight(nodes)
            for method, target, body in [
                ("GET", "/api/status", None),
                ("PUT", "/api/v1/register-devices", {"app": APP, "nodeIds": [7105]}),
                ("GET", "/api/config", None),
                ("GET", "/api/v1/fabric/status", None),
                ("POST", "/api/v1/verhoeff/generate", {"number": "1234"}),
                ("GET", "/api/v1/device-list", None),
            ]:
                with self.subTest(target=target):
                    reply, seconds = call(self.port, method, target, body)
                    self.assertIsNotNone(reply, target)
                    self.assertEqual(reply.status, 200, reply.text())
                    self.assertLess(seconds, PROMPT_S, target)
        finally:
            for thread in threads:
                thread.join()
        # The reads themselves are answered as before: the agent's error text with 200.
        self.assertEqual(len(results), len(nodes))
        for reply, _ in results:
            self.assertIsNotNone(reply)
            self.assertEqual(reply.status, 200, reply.text())
            self.assertIn("error", reply.json())

    def test_waits_beyond_the_bound_are_refused_at_once(self):
        nodes = list(range(7201, 7201 + MAX_DEVICE_WAITS))
        self.register(nodes)
        threads, results = self.start_reads(nodes)
        try:
            self.wait_in_flight(nodes)
            # Every read holds a waiter: each has reached the agent from its waiter thread.
            for node in nodes:
                self.daemon.wait_for_log("matter", "ReadBasicInformationBatch delegating to MatterDeviceReader for node %d " % node,
                                         timeout=PROMPT_S)
            for method, target, body in [
                ("GET", "/api/v1/basic-info?nodeId=7301", None),
                ("POST", "/api/v1/onoff/on", {"nodeId": 7201}),
                ("POST", "/api/v1/attributes/read", {"nodeId": 7201, "endpointId": 0, "clusterId": 40, "attributeId": 0}),
            ]:
                with self.subTest(target=target):
                    reply, seconds = call(self.port, method, target, body)
                    self.assertIsNotNone(reply, target)
                    self.assertEqual(reply.status, 503, reply.text())
                    self.assertEqual(reply.headers.get("retry-after"), "1")
                    self.assertEqual(reply.json(), {
                        "error": "Service busy",
                        "message": "Too many requests are waiting on devices (at most %d); try again later" % MAX_DEVICE_WAITS})
                    self.assertLess(seconds, PROMPT_S, target)
            reply, seconds = call(self.port, "GET", "/api/status")
            self.assertEqual(reply.status, 200, reply.text())
            self.assertLess(seconds, PROMPT_S)
        finally:
            for thread in threads:
                thread.join()
        self.assertEqual(sorted(reply.status for reply, _ in results), [200] * MAX_DEVICE_WAITS)
        self.daemon.wait_for_log("http", "HTTP Response 503 for GET /api/v1/basic-info?nodeId=7301 (")
        # With the waits over, device requests are served again.
        reply, _ = call(self.port, "GET", "/api/v1/device-status?nodeId=7201&fresh=false")
        self.assertEqual(reply.status, 200, reply.text())


if __name__ == "__main__":
    unittest.main()
