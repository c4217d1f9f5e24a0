"""A paired matter.js light whose link goes down and comes back: the daemon
marks it unavailable with exactly one nodeUnreachable event, and once the
light is back and announcing, the daemon's mDNS monitor brings it online
again. The time from the light's first announcement to the daemon seeing it
online is printed as "BENCH realdev_recovery_ms <value>" (not asserted)."""

import time
import unittest

import realdev

NODE = 31
APP = "realdev-recovery"


class RecoveryTest(realdev.RealDeviceSuite):
    devices = {"light": "light"}
    app = APP

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.stream = cls.events()
        cls.commission("light", NODE)
        cls.wait_online(NODE)

    def test_link_loss_and_recovery(self):
        light = self.device("light")
        sniffer = realdev.MdnsSniffer(self.network.bridge)
        self.addCleanup(sniffer.close)
        mac = light.namespace.mac()

        mark = self.stream.mark()
        self.network.link_down(light.namespace)
        unreachable = self.stream.wait("nodeUnreachable", lambda n: n.get("nodeId") == NODE, timeout=90, since=mark)
        self.assertIn("unreachableHint", unreachable)
        self.wait_online(NODE, online=False, timeout=30)
        # Further failed resubscriptions of the same episode send nothing more.
        # The next one decides just after its line; a heartbeat queued later
        # reaches the stream behind any event that decision sent.
        attempt = "Resubscription needed for node %d (attempt #" % NODE
        failed = self.daemon.log("subscription").count(attempt)
        self.wait_until(lambda: self.daemon.log("subscription").count(attempt) > failed, timeout=60,
                        what="a further failed resubscription")
        self.stream.wait("heartbeat", since=self.stream.mark(), timeout=30)
        self.assertEqual(len([n for n in self.stream.named("nodeUnreachable", mark) if n.get("nodeId") == NODE]), 1)
        self.assertEqual(self.daemon.log("subscription").count("Node %d unreachable event dispatched" % NODE), 1)

        up = time.monotonic()
        self.network.link_up(light.namespace)
        announced = sniffer.first_after(mac, up, timeout=60)
        # The mDNS monitor or, failing it, the resubscription back-off brings it back.
        self.wait_online(NODE, timeout=200)
        online = time.monotonic()
        print("BENCH realdev_recovery_ms %d" % round((online - announced) * 1000), flush=True)

        mark = light.mark()
        status, body = self.http("POST", "/api/v1/onoff/on", {"nodeId": NODE})
        self.assertEqual((status, body.get("status")), (200, "ok"), body)
        light.wait_change("onOff", "onOff", True, since=mark)


if __name__ == "__main__":
    unittest.main()
