"""The daemon commissions and controls matter.js lights over the wire, through
its HTTP routes: pairing by manual and by QR code onto fabric 1 with the
requested node id and the fabric label (as the device's own fabrics list
says), reads of basic information and descriptors, an on/off toggle and a
level move read back, the wildcard subscription of a registered node
delivering a change the light makes itself, CASE from the stored fabric
after a restart, a commissioning window whose codes pair the light with a
second administrator (a second daemon, its own fabric), and unpairing, which
takes our fabric off the device while the other stays.

Attestation runs for real: the daemon's PAA trust store holds the test PAA
that matter.js devices chain their attestation certificates to.

The tests run in order on one daemon and two devices (unittest sorts them by
name), each step building on the last.
"""

import re
import socket
import time
import unittest

import requests

import realdev

LIGHT_NODE = 21
DIMMER_NODE = 31
OTHER_NODE = 41
FABRIC_LABEL = "Tavru Network"
ON_OFF, LEVEL_CONTROL, DESCRIPTOR, OPERATIONAL_CREDENTIALS = 0x0006, 0x0008, 0x001D, 0x003E
# The peer address of PASE and CASE requests and sessions in a matter.js device's log.
PEER_PORT = re.compile(r"(?:Pairing request « |New session with .* address: )udp://(?:\[[^\]]+\]|[^:\s]+):(\d+)")


def free_udp_port():
    # This process sits in a namespace of its own (see daemon.py): nothing else takes the port.
    with socket.socket(socket.AF_INET6, socket.SOCK_DGRAM) as s:
        s.bind(("::", 0))
        return s.getsockname()[1]


LISTEN_PORT = free_udp_port()


class WireLightTest(realdev.RealDeviceSuite):
    devices = {"light": "light", "dimmer": "dimmable-light"}
    app = "wire-test"
    daemon_config = {"matter": {"listenPort": LISTEN_PORT}}

    @classmethod
    def read(cls, node_id, endpoint, cluster, attribute):
        """The attribute's value as the daemon reads it from the device, or the reply when it failed."""
        status, body = cls.http("POST", "/api/v1/attributes/read",
                                {"nodeId": node_id, "endpointId": endpoint, "clusterId": cluster, "attributeId": attribute})
        if status != 200 or body.get("status") != "ok":
            return None, body
        for result in body["results"]:
            for cluster_values in result.get(str(endpoint), {}).values():
                for value in cluster_values.values():
                    return value, body
        return None, body

    def assert_on_our_fabric(self, node_id):
        fabrics, body = self.read(node_id, 0, OPERATIONAL_CREDENTIALS, 1)
        self.assertIsNotNone(fabrics, body)
        self.assertEqual(fabrics, [{"fabricId": "0x0000000000000001", "fabricIndex": fabrics[0]["fabricIndex"],
                                    "label": FABRIC_LABEL, "nodeId": "0x%016X" % node_id, "vendorId": fabrics[0]["vendorId"]}])

    def on_off(self, node_id):
        value, body = self.read(node_id, 1, ON_OFF, 0)
        self.assertIsInstance(value, bool, body)
        return value

    def test_1_pairs_by_qr_code(self):
        status, body = self.pair("dimmer", DIMMER_NODE, code="qr")
        self.assertEqual(status, 200, body)
        self.wait_until(lambda: (self.read(DIMMER_NODE, 0, OPERATIONAL_CREDENTIALS, 1)[0] or [{}])[0].get("label") == FABRIC_LABEL,
                        what="the fabric label")
        self.assert_on_our_fabric(DIMMER_NODE)

    def test_2_pairs_by_manual_code(self):
        status, body = self.pair("light", LIGHT_NODE)
        self.assertEqual(status, 200, body)
        # The label is written after the pairing answers.
        self.wait_until(lambda: self.read(LIGHT_NODE, 0, OPERATIONAL_CREDENTIALS, 1)[0], what="the fabrics list")
        self.wait_until(lambda: (self.read(LIGHT_NODE, 0, OPERATIONAL_CREDENTIALS, 1)[0] or [{}])[0].get("label") == FABRIC_LABEL,
                        what="the fabric label")
        self.assert_on_our_fabric(LIGHT_NODE)
        # PASE, and CASE for the stages, the label and the reads, all came from the daemon's one Matter port.
        ports = set(int(p) for p in PEER_PORT.findall(self.device("light").log()))
        self.assertEqual(ports, {LISTEN_PORT})
        # Attestation was judged, not bypassed.
        self.assertIn("BypassAttestation: false", self.daemon.log("matter"))

    def test_3_reads_basic_information_and_descriptors(self):
        # Registered nodes are looked after (wildcard subscription) and take commands.
        status, body = self.register([LIGHT_NODE, DIMMER_NODE])
        self.assertEqual(status, 200, body)
        for node in (LIGHT_NODE, DIMMER_NODE):
            self.wait_online(node)
        status, info = self.http("GET", "/api/v1/basic-info", params={"nodeId": LIGHT_NODE})
        self.assertEqual(status, 200, info)
        text = repr(info)
        self.assertIn("Test vendor", text)
        self.assertIn("65521", text)
        parts, body = self.read(LIGHT_NODE, 0, DESCRIPTOR, 3)  # PartsList
        self.assertEqual(parts, [1], body)
        servers, body = self.read(LIGHT_NODE, 1, DESCRIPTOR, 1)  # ServerList
        self.assertIsInstance(servers, list, body)
        self.assertTrue({ON_OFF, DESCRIPTOR} <= set(servers), servers)
        status, kind = self.http("GET", "/api/v1/device-type", params={"nodeId": DIMMER_NODE, "endpointId": 1})
        self.assertEqual(status, 200, kind)
        self.assertIn("257", repr(kind) + repr(self.read(DIMMER_NODE, 1, DESCRIPTOR, 0)[0]))  # Dimmable Light 0x0101

    def test_4_toggles_and_reads_back(self):
        before = self.on_off(LIGHT_NODE)
        mark = self.device("light").mark()
        status, body = self.http("POST", "/api/v1/onoff/toggle", {"nodeId": LIGHT_NODE, "endpointId": 1})
        self.assertEqual(status, 200, body)
        self.device("light").wait_change("onOff", "onOff", not before, since=mark)
        self.assertEqual(self.on_off(LIGHT_NODE), not before)

    def test_5_moves_the_dimmers_level(self):
        mark = self.device("dimmer").mark()
        status, body = self.http("POST", "/api/v1/levelcontrol/move-to-level-with-on-off",
                                 {"nodeId": DIMMER_NODE, "endpointId": 1, "level": 200, "transitionTime": 0,
                                  "optionsMask": 0, "optionsOverride": 0})
        self.assertEqual(status, 200, body)
        self.device("dimmer").wait_change("levelControl", "currentLevel", 200, since=mark)
        level, body = self.read(DIMMER_NODE, 1, LEVEL_CONTROL, 0)
        self.assertEqual(level, 200, body)

    def test_6_subscription_delivers_the_lights_own_change(self):
        before = self.on_off(LIGHT_NODE)
        self.wait_until(lambda: self.subscribed_on_off(LIGHT_NODE) == before, what="the cached state")
        # The light changes itself; the report must arrive within its longest reporting interval.
        self.device("light").set({"onOff": {"onOff": not before}})
        started = time.monotonic()
        self.wait_until(lambda: self.subscribed_on_off(LIGHT_NODE) == (not before),
                        timeout=self.device_max_interval_ms / 1000.0 + 5, what="the reported change")
        self.assertLess(time.monotonic() - started, self.device_max_interval_ms / 1000.0 + 5)

    @classmethod
    def subscribed_on_off(cls, node_id):
        """The on/off state the daemon holds from the subscription (no read of the device)."""
        status, body = cls.device_status(node_id, fresh=False)
        if status != 200:
            return None
        for endpoint in body.get("endpoints", []):
            if endpoint.get("endpointId") == 1:
                return endpoint.get("status", {}).get("on-off")
        return None

    def test_7_case_from_the_stored_fabric_after_a_restart(self):
        self.daemon.stop()
        self.daemon.start()
        self.daemon.wait_listening()
        value = self.wait_until(lambda: self.read(LIGHT_NODE, 1, ON_OFF, 0)[0] is not None or None, timeout=60,
                                what="a read after the restart")
        self.assertTrue(value)

    @classmethod
    def http_to(cls, daemon, method, path, body=None, timeout=30.0):
        url = "http://127.0.0.1:%d%s" % (daemon.http_port, path)
        r = requests.request(method, url, json=body, timeout=timeout)
        return r.status_code, r.json()

    @classmethod
    def fabrics_seen_by(cls, daemon, node_id):
        """The device's whole fabrics list (not filtered to the reader's fabric), as `daemon` reads it."""
        status, body = cls.http_to(daemon, "POST", "/api/v1/attributes/read",
                                   {"nodeId": node_id, "endpointId": 0, "clusterId": OPERATIONAL_CREDENTIALS, "attributeId": 1,
                                    "fabricFiltered": False})
        if status != 200 or body.get("status") != "ok":
            return None
        return body["results"][0]["0"][str(OPERATIONAL_CREDENTIALS)]["Fabrics"]

    def test_8_window_codes_pair_it_with_another_administrator(self):
        status, window = self.http("POST", "/api/v1/pairing/open-commissioning-window", {"nodeId": LIGHT_NODE, "timeout": 300})
        self.assertEqual(status, 200, window)
        # A second daemon is a second fabric (its own root); the light stays on ours as well.
        other = type(self).other = self.start_daemon()
        status, body = self.http_to(other, "POST", "/api/v1/pairing/code",
                                    {"payload": window["manualPairingCode"], "nodeId": OTHER_NODE, "app": self.app},
                                    timeout=realdev.PAIRING_TIMEOUT)
        self.assertEqual(status, 200, body)
        fabrics = self.wait_until(lambda: self.fabrics_seen_by(other, OTHER_NODE), what="the fabrics list")
        self.assertEqual(sorted(int(f["nodeId"], 16) for f in fabrics), sorted([LIGHT_NODE, OTHER_NODE]), fabrics)

    def test_9_unpairing_removes_our_fabric_from_the_device(self):
        status, body = self.http("POST", "/api/v1/pairing/unpair", {"nodeId": LIGHT_NODE})
        self.assertEqual(status, 200, body)
        # The other administrator's view of the device: only its own fabric is left.
        self.wait_until(lambda: [int(f["nodeId"], 16) for f in self.fabrics_seen_by(self.other, OTHER_NODE) or []] == [OTHER_NODE],
                        what="our fabric gone from the light")
        value, body = self.read(LIGHT_NODE, 1, ON_OFF, 0)
        self.assertIsNone(value, body)


if __name__ == "__main__":
    unittest.main()
