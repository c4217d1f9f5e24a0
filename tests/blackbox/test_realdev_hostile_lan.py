"""A matter.js light on a LAN with a hostile neighbour (hostile_peer.py in a
namespace of its own on the same bridge): the light pairs right after the
neighbour flooded the LAN with 400 fake commissionable instances (TTL
4500 s); once paired it stays controllable while the neighbour claims its
addresses and answers CASE at them with a garbage Sigma2; unpaired and paired
again under the same node id, it is controllable at once."""

import os
import signal
import subprocess
import sys
import time
import unittest

import realdev

NODE = 61
APP = "realdev-hostile"
HOSTILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hostile_peer.py")


class HostileLanTest(realdev.RealDeviceSuite):
    devices = {"light": "light"}
    app = APP

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.hostile = cls.network.add_namespace()
        cls.paired = False

    def run_hostile(self, *args, background=False):
        command = self.hostile.exec_prefix() + [sys.executable, HOSTILE] + list(args)
        if not background:
            return subprocess.run(command, capture_output=True, text=True, timeout=60, check=True).stdout
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(self.stop_hostile, process)
        return process

    @staticmethod
    def stop_hostile(process):
        """Its output once it ended."""
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
        try:
            out, _ = process.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            out, _ = process.communicate()
        return out

    def switch(self, route, expected, timeout=realdev.REPLY_TIMEOUT):
        light = self.device("light")
        mark = light.mark()
        status, body = self.http("POST", "/api/v1/onoff/" + route, {"nodeId": NODE})
        self.assertEqual((status, body.get("status") if isinstance(body, dict) else body), (200, "ok"), (route, body))
        light.wait_change("onOff", "onOff", expected, since=mark, timeout=timeout)

    def ensure_paired(self):
        if not type(self).paired:
            self.commission("light", NODE)
            self.wait_online(NODE, timeout=60)
            type(self).paired = True

    def test_1_pairs_after_a_flood_of_fake_instances(self):
        out = self.run_hostile("flood", "--iface", "eth0", "--instances", "400", "--packets", "20", "--ttl", "4500")
        self.assertIn("sent 20 packets", out)
        time.sleep(1)  # every packet heard before the pairing starts
        self.commission("light", NODE)
        type(self).paired = True
        self.wait_online(NODE, timeout=60)
        self.switch("on", True)

    def test_2_stays_controllable_through_address_spoofing_and_a_garbage_sigma2(self):
        self.ensure_paired()
        responder = self.run_hostile("garbage-sigma2", "--port", "5540", background=True)
        spoofer = self.run_hostile("spoof", "--iface", "eth0", "--address", self.hostile.ipv6, "--address",
                                   self.hostile.ipv4, "--interval", "0.5", background=True)
        time.sleep(3)  # the light's addresses have been claimed over
        # The daemon starts again: the CASE of its re-registration meets the claimed addresses.
        self.daemon.stop()
        self.daemon.start()
        self.daemon.wait_listening()
        self.daemon.wait_for_log("matter", "MatterCommissioner initialized successfully")
        started = time.monotonic()
        status, body = self.register([NODE])
        self.assertEqual(status, 200, body)
        self.wait_online(NODE, timeout=60)
        self.wait_until(lambda: self.try_switch(), timeout=60, interval=0.5, what="a toggle answered through the attack")
        recovered = time.monotonic() - started
        # The light loses its sessions too: the next CASE again goes through the claims.
        self.device("light").restart()
        self.wait_until(lambda: self.try_switch(), timeout=90, interval=0.5, what="a toggle answered after the light's restart")
        self.stop_hostile(spoofer)
        answered = self.stop_hostile(responder)
        heard = sum(self.daemon.log(name).count(self.hostile.ipv6) for name in ("matter", "chip"))
        print("realdev_hostile_case_recovery_ms %d; garbage Sigma2 %s; daemon log lines naming the claimed address: %d"
              % (round(recovered * 1000), answered.strip(), heard), flush=True)

    def try_switch(self):
        status, body = self.http("POST", "/api/v1/onoff/toggle", {"nodeId": NODE})
        return status == 200 and isinstance(body, dict) and body.get("status") == "ok"

    def test_3_unpaired_and_paired_again_under_the_same_node_id_is_controllable_at_once(self):
        self.ensure_paired()
        light = self.device("light")
        mark = light.mark()
        status, body = self.http("POST", "/api/v1/pairing/unpair", {"nodeId": NODE})
        self.assertEqual(status, 200, body)
        light.wait_event(lambda e: e.get("event") == "decommissioned", since=mark, what="decommissioned")
        type(self).paired = False
        self.commission("light", NODE)
        type(self).paired = True
        started = time.monotonic()
        # Before, the old session was reused: Online took ~50 s and toggles answered 504.
        self.wait_online(NODE, timeout=15)
        # Read from the light itself: a decommissioned matter.js node rebuilds its
        # endpoint, so its change events are not heard again.
        for _ in range(2):
            before = light.get("onOff").get("onOff")
            self.assertTrue(self.try_switch(), "toggle refused")
            self.wait_until(lambda: light.get("onOff").get("onOff") != before, timeout=realdev.REPLY_TIMEOUT,
                            interval=0.1, what="the light toggled")
        self.assertLess(time.monotonic() - started, 15.0, "the node went over a stale session first")


if __name__ == "__main__":
    unittest.main()
