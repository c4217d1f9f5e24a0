"""Pairing real matter.js devices on a LAN that is not clean: a device whose
first routable address has no route from the daemon, a device with
commissionable twins beside it (one answering PBKDF with parameters out of
bounds, one silent), and a device whose first commissioning failed at
attestation and is paired again at once.
"""

import json
import os
import subprocess
import sys
import threading
import time
import unittest

import requests

import daemon as daemon_module
import realdev
from daemon import Daemon

HERE = os.path.dirname(os.path.abspath(__file__))
HOSTILE_PEER = os.path.join(HERE, "hostile_peer.py")


def other_paa(directory):
    """A PAA trust store holding one CA certificate no matter.js device chains to."""
    os.makedirs(directory, mode=0o700, exist_ok=True)
    path = os.path.join(directory, "other-paa.der")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", os.path.join(directory, "..", "other-paa.key"), "-subj", "/CN=Other PAA", "-days", "30",
                    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                    "-outform", "DER", "-out", path], check=True, capture_output=True, timeout=60)
    return path


class Twin:
    """hostile_peer.py's commissionable twin in a namespace of its own; the
    PASE requests it received are counted from its output."""

    def __init__(self, namespace, instance, discriminator, pase):
        self.requests = 0
        self.ready = threading.Event()
        command = namespace.exec_prefix() + [sys.executable, HOSTILE_PEER, "twin", "--instance", instance,
                                             "--discriminator", str(discriminator), "--host", instance,
                                             "--address", namespace.ipv6, "--pase", pase]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.process.stdout:
            if raw.startswith(b"ready"):
                self.ready.set()
            if raw.startswith(b'{"event": "pase-request"'):
                self.requests += 1

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=10)


class LanPairingTest(realdev.RealDeviceSuite):
    devices = {"spoofed": "light", "twinned": "light", "untrusted": "light"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        twinned = cls.device("twinned")
        cls.twins = []
        for index, pase in enumerate(("absurd", "silent")):
            # Names that the browse lists ahead of the real device's.
            twin = Twin(cls.network.add_namespace(), "000000000000000%d" % index, twinned.discriminator, pase)
            cls.addClassCleanup(twin.close)
            cls.twins.append(twin)
        for twin in cls.twins:
            if not twin.ready.wait(20):
                raise AssertionError("a twin did not start")
        # A few of their announcements reach the daemon before the first pairing.
        time.sleep(2.0)

    def pairing_failure(self, body):
        return body.get("errorCode") if isinstance(body, dict) else None

    def test_a_device_whose_first_routable_address_has_no_route_pairs(self):
        device = self.device("spoofed")
        # An address on a prefix the daemon's namespace has no route to, which
        # the device advertises beside its others.
        device.namespace.ip("addr", "add", "fd99:%d::5/64" % self.network.subnet, "dev", "eth0", "nodad")
        device.restart()
        status, body = self.pair("spoofed", node_id=21)
        self.assertEqual(status, 200, "%r\n%s" % (body, self.daemon.log("commission-flow")[-3000:]))
        flow = self.daemon.log("commission-flow")
        attempts = [line for line in flow.splitlines() if "PASE PATH Node 21 - attempt" in line]
        if attempts:
            self.assertNotIn("fd99:", attempts[0], "the address without a route is not tried first")

    def test_a_device_pairs_beside_commissionable_twins(self):
        status, body = self.pair("twinned", node_id=22)
        self.assertEqual(status, 200, "%r\n%s" % (body, self.daemon.log("commission-flow")[-3000:]))
        flow = self.daemon.log("commission-flow")
        self.assertEqual([twin.requests > 0 for twin in self.twins], [True, True], "both twins were tried first\n" + flow[-4000:])
        status, body = self.provision(22)
        self.assertEqual(status, 200, body)

    def test_a_retry_right_after_a_failed_attestation_pairs(self):
        device = self.device("untrusted")
        # A second daemon on the same LAN whose trust store lacks the devices' PAA.
        strict = Daemon(self.daemon_settings())
        self.addCleanup(strict.close)
        other_paa(os.path.join(strict.storage_dir, "attestation", "paa-trust-store"))
        strict.start()
        strict.wait_listening()
        strict.wait_for_log("matter", "MatterCommissioner initialized successfully")
        r = requests.post("http://127.0.0.1:%d/api/v1/pairing/code" % strict.http_port,
                          json={"payload": device.manual, "nodeId": 23, "app": self.app}, timeout=realdev.PAIRING_TIMEOUT)
        body = r.json()
        self.assertEqual(self.pairing_failure(body), "ATTESTATION_FAILED", body)
        # The strict daemon stays up: nothing of its own ends the device's
        # PASE session but what the failed commissioning did.

        started = time.monotonic()
        status, body = self.pair("untrusted", node_id=23)
        self.assertEqual(status, 200, "%r\n%s" % (body, self.daemon.log("commission-flow")[-3000:]))
        self.assertLess(time.monotonic() - started, 30.0, "the device was free for the retry at once")


if __name__ == "__main__":
    unittest.main()
