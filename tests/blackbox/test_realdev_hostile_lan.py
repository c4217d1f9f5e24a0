"""A matter.js light on a LAN with a hostile neighbour (hostile_peer.py in a
namespace of its own on the same bridge): the light pairs right after the
neighbour flooded the LAN with 400 fake commissionable instances (TTL
4500 s); once paired it stays controllable while the neighbour claims its
addresses and answers CASE at them with a garbage Sigma2 (a CASE walk meets
that Sigma2 first and goes on to the light); unpaired and paired again under
the same node id, it is controllable at once."""

import os
import re
import signal
import subprocess
import sys
import threading
import time
import unittest

import realdev

NODE = 61
APP = "realdev-hostile"
HOSTILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hostile_peer.py")


class HostileProcess:
    """hostile_peer.py running in the background; its output lines are read as they come."""

    def __init__(self, command):
        self.lines = []
        self._cond = threading.Condition()
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            with self._cond:
                self.lines.append(line.rstrip("\n"))
                self._cond.notify_all()
        with self._cond:
            self._cond.notify_all()

    def wait_line(self, prefix, timeout=20.0):
        """The first line starting with prefix; fails when the peer ends or stays silent."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for line in self.lines:
                    if line.startswith(prefix):
                        return line
                remaining = deadline - time.monotonic()
                if remaining <= 0 or self.process.poll() is not None and not self._reader.is_alive():
                    raise AssertionError("hostile peer printed no %r line; its output:\n%s" % (prefix, "\n".join(self.lines)))
                self._cond.wait(min(remaining, 0.5))

    def stop(self):
        """Its whole output once it ended."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._reader.join(5)
        if self.process.stdout:
            self.process.stdout.close()
        with self._cond:
            return "\n".join(self.lines)


class HostileLanTest(realdev.RealDeviceSuite):
    devices = {"light": "light"}
    app = APP
    daemon_config = {"log": {"chipLog": True}}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.hostile = cls.network.add_namespace()
        cls.paired = False

    def run_hostile(self, *args):
        """The output of a behaviour that ends by itself."""
        command = self.hostile.exec_prefix() + [sys.executable, HOSTILE] + list(args)
        return subprocess.run(command, capture_output=True, text=True, timeout=60, check=True).stdout

    def start_hostile(self, *args):
        """A behaviour that runs until stopped, stopped after the test at the latest."""
        peer = HostileProcess(self.hostile.exec_prefix() + [sys.executable, HOSTILE] + list(args))
        self.addCleanup(peer.stop)
        return peer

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
        responder = self.start_hostile("garbage-sigma2", "--port", "5540")
        responder.wait_line("listening")
        spoofer = self.start_hostile("spoof", "--iface", "eth0", "--address", self.hostile.ipv6, "--address",
                                     self.hostile.ipv4, "--interval", "0.5")
        spoofer.wait_line("claiming ")  # it heard the light's host name
        # The daemon starts again: the CASE of its re-registration meets the
        # claims if they are heard before the light's own answer (a race).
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
        # The light loses its sessions too. By now the claims (cache-flush bit,
        # twice a second) have flushed the light's own addresses, heard more
        # than a second before them, from the daemon's cache, and the light's
        # answers add its addresses after the claimed ones: the next CASE walk
        # meets the garbage Sigma2 first, at the claimed routable IPv6 address.
        since = len(self.daemon.log("chip"))
        self.device("light").restart()
        self.wait_until(lambda: self.try_switch(), timeout=90, interval=0.5, what="a toggle answered after the light's restart")
        walked = self.daemon.log("chip")[since:]
        spoofer.stop()
        output = responder.stop()
        count = re.search(r"^answered (\d+)$", output, re.MULTILINE)
        self.assertIsNotNone(count, output)
        answered = int(count.group(1))
        self.assertGreaterEqual(answered, 1, "the responder answered no Sigma1")
        failed = "CASE with node 0x%016X at [%s]:5540 failed" % (NODE, self.hostile.ipv6)
        self.assertIn(failed, walked, "no CASE walk after the light's restart met the garbage Sigma2")
        print("realdev_hostile_case_recovery_ms %d; garbage Sigma2 answered %d; daemon log lines naming the claimed address: %d"
              % (round(recovered * 1000), answered, self.daemon.log("chip").count("[%s]:" % self.hostile.ipv6)), flush=True)

    def try_switch(self):
        status, body = self.http("POST", "/api/v1/onoff/toggle", {"nodeId": NODE})
        return status == 200 and isinstance(body, dict) and body.get("status") == "ok"

    def test_3_unpaired_and_paired_again_under_the_same_node_id_is_controllable_at_once(self):
        self.ensure_paired()
        light = self.device("light")
        mark = light.mark()
        status, body = self.http("POST", "/api/v1/pairing/unpair", {"nodeId": NODE})
        self.assertEqual(status, 200, body)
        # The claims of the earlier test may still sit in the cache until the light's
        # own answer flushes them: the removal's CASE walk can meet each of the two
        # silent claimed addresses first, one CASE time-out (10 s) apiece.
        light.wait_event(lambda e: e.get("event") == "decommissioned", since=mark, timeout=45, what="decommissioned")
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
