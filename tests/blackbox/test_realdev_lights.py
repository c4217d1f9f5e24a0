"""A matter.js on/off light and a dimmable light paired into the daemon over
the network (one by its manual code, one by its QR code), provisioned for an
application, controlled through HTTP and WebSocket, their own changes pushed
as status events, and one unpaired at the end."""

import unittest

import realdev
from realdev import attribute

LIGHT, DIMMER = 11, 12
ON_OFF_LIGHT, DIMMABLE_LIGHT = 0x0100, 0x0101


class LightsTest(realdev.RealDeviceSuite):
    devices = {"light": "light", "dimmer": "dimmable-light"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.stream = cls.events()
        cls.provisioned = {
            LIGHT: cls.commission("light", LIGHT, code="manual"),
            DIMMER: cls.commission("dimmer", DIMMER, code="qr"),
        }
        for node_id in (LIGHT, DIMMER):
            cls.wait_online(node_id)

    def on_off_status(self, node_id, value, since):
        return self.stream.wait("status", lambda n: n.get("nodeId") == node_id and attribute(n, 1, "on-off") is value,
                                since=since)

    def test_provisioning_answers_what_the_device_is(self):
        for node_id, device_type, product in ((LIGHT, ON_OFF_LIGHT, "Test light"), (DIMMER, DIMMABLE_LIGHT, "Test dimmable-light")):
            body = self.provisioned[node_id]
            self.assertEqual(body["nodeId"], node_id)
            self.assertEqual(body["state"], "online", body)
            self.assertFalse(body["isBridge"])
            self.assertIn(product, str(body["basicInfo"]), body)
            self.assertIn(device_type, [e.get("deviceType") for e in body["endpoints"]], body)
        status, listing = self.http("GET", "/api/v1/device-list")
        self.assertEqual(status, 200)
        self.assertTrue({LIGHT, DIMMER} <= {d.get("nodeId") for d in listing.get("devices", [])}, listing)

    def test_http_commands_switch_the_light_and_come_back_as_status(self):
        light = self.device("light")
        for route, expected in (("on", True), ("toggle", False), ("toggle", True), ("off", False)):
            device_mark, stream_mark = light.mark(), self.stream.mark()
            status, body = self.http("POST", "/api/v1/onoff/" + route, {"nodeId": LIGHT})
            self.assertEqual((status, body.get("status")), (200, "ok"), (route, body))
            light.wait_change("onOff", "onOff", expected, since=device_mark)
            self.on_off_status(LIGHT, expected, stream_mark)
        self.assertIs(light.get("onOff")["onOff"], False)

    def test_a_change_made_on_the_device_is_pushed(self):
        light = self.device("light")
        for value in (True, False):
            mark = self.stream.mark()
            light.set({"onOff": {"onOff": value}})
            node = self.on_off_status(LIGHT, value, mark)
            self.assertTrue(node["isOnline"])
            self.assertEqual(node["subscriptions"], [])
        status, body = self.device_status(LIGHT)
        self.assertEqual(status, 200)
        self.assertTrue(body["isOnline"])

    def test_level_commands_over_http_and_websocket(self):
        dimmer = self.device("dimmer")
        mark = dimmer.mark()
        # The light is off: only the with-on-off form moves it (a plain move of
        # a light that is off is ignored by the device).
        status, body = self.http("POST", "/api/v1/levelcontrol/move-to-level-with-on-off",
                                 {"nodeId": DIMMER, "level": 200, "transitionTime": 0, "optionsMask": 0, "optionsOverride": 0})
        self.assertEqual((status, body.get("status")), (200, "ok"), body)
        dimmer.wait_change("levelControl", "currentLevel", 200, since=mark)
        dimmer.wait_change("onOff", "onOff", True, since=mark)
        status, body = self.http("GET", "/api/v1/levelcontrol/current-level", params={"nodeId": DIMMER})
        self.assertEqual(status, 200)
        self.assertIn("200", str(body))

        mark = dimmer.mark()
        reply = self.ws_request("command", "levelcontrol-move-to-level",
                                    {"nodeId": DIMMER, "endpointId": 1, "level": 40, "transitionTime": 0})
        self.assertEqual(reply.get("type"), "response", reply)
        dimmer.wait_change("levelControl", "currentLevel", 40, since=mark)
        self.stream.wait("status", lambda n: n.get("nodeId") == DIMMER and attribute(n, 1, "current-level") == 40)

    def test_z_unpairing_removes_the_controller_from_the_device(self):
        dimmer = self.device("dimmer")
        mark = dimmer.mark()
        status, body = self.http("POST", "/api/v1/pairing/unpair", {"nodeId": DIMMER})
        self.assertEqual(status, 200, body)
        dimmer.wait_event(lambda e: e.get("event") == "decommissioned", timeout=30, since=mark, what="decommissioning")
        # The light stays paired and answers.
        status, body = self.http("POST", "/api/v1/onoff/toggle", {"nodeId": LIGHT})
        self.assertEqual((status, body.get("status")), (200, "ok"), body)


if __name__ == "__main__":
    unittest.main()
