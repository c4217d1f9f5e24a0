"""matter.js devices of the other kinds the daemon serves, each paired over
the network and provisioned for one application: a door lock, a contact
sensor, a temperature sensor, a generic switch, a window covering and a
thermostat. Commands must reach the device; changes on the device must come
back as status events, switch presses as switchEvent events."""

import unittest

import realdev
from realdev import attribute

NODES = {"lock": 21, "contact": 22, "temperature": 23, "switch": 24, "covering": 25, "thermostat": 26}
DEVICE_TYPES = {"lock": 0x000A, "contact": 0x0015, "temperature": 0x0302, "switch": 0x000F, "covering": 0x0202,
                "thermostat": 0x0301}
ENDPOINT = 1


class DevicesTest(realdev.RealDeviceSuite):
    devices = {"lock": "door-lock", "contact": "contact-sensor", "temperature": "temperature-sensor",
               "switch": "generic-switch", "covering": "window-covering", "thermostat": "thermostat"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.stream = cls.events()
        cls.provisioned = {name: cls.commission(name, node_id) for name, node_id in sorted(NODES.items())}
        for node_id in NODES.values():
            cls.wait_online(node_id)

    def status_of(self, name, predicate, since):
        node_id = NODES[name]
        return self.stream.wait("status", lambda n: n.get("nodeId") == node_id and predicate(n), since=since)

    def command(self, route, name, **fields):
        status, body = self.http("POST", route, dict(fields, nodeId=NODES[name], endpointId=ENDPOINT))
        self.assertEqual((status, body.get("status")), (200, "ok"), (route, body))
        return body

    def test_each_device_is_provisioned_with_its_device_type(self):
        for name, device_type in DEVICE_TYPES.items():
            body = self.provisioned[name]
            self.assertEqual(body["state"], "online", (name, body))
            self.assertIn(device_type, [e.get("deviceType") for e in body["endpoints"]], (name, body))

    def test_door_lock_locks_and_unlocks(self):
        lock = self.device("lock")
        for route, state in (("unlock", 2), ("lock", 1)):
            mark, stream_mark = lock.mark(), self.stream.mark()
            body = self.command("/api/v1/doorlock/" + route, "lock")
            self.assertNotIn("pinCode", body)
            lock.wait_change("doorLock", "lockState", state, since=mark)
            self.status_of("lock", lambda n, s=state: attribute(n, ENDPOINT, "lock-state") == s, stream_mark)
        status, body = self.http("GET", "/api/v1/doorlock/state", params={"nodeId": NODES["lock"]})
        self.assertEqual((status, body.get("status")), (200, "success"), body)

    def test_sensor_changes_are_pushed(self):
        mark = self.stream.mark()
        self.device("contact").set({"booleanState": {"stateValue": True}})
        self.status_of("contact", lambda n: attribute(n, ENDPOINT, "state-value") is True, mark)

        mark = self.stream.mark()
        self.device("temperature").set({"temperatureMeasurement": {"measuredValue": 2345}})
        self.status_of("temperature", lambda n: attribute(n, ENDPOINT, "measured-value", "temperature") == 2345, mark)

    def test_switch_press_gives_switch_events(self):
        mark = self.stream.mark()
        self.device("switch").press(position=1)
        node_id = NODES["switch"]
        press = self.stream.wait("switchEvent", lambda n: n.get("nodeId") == node_id and n.get("eventKind") == "InitialPress",
                                 since=mark)
        self.assertEqual((press["endpointId"], press["newPosition"], press["presses"]), (ENDPOINT, 1, None))
        release = self.stream.wait("switchEvent", lambda n: n.get("nodeId") == node_id and n.get("eventKind") == "ShortRelease",
                                   since=mark)
        self.assertEqual(release["previousPosition"], 1)
        self.assertGreater(release["sequence"], press["sequence"])

    def test_window_covering_moves_to_a_lift_percentage(self):
        covering = self.device("covering")
        mark, stream_mark = covering.mark(), self.stream.mark()
        self.command("/api/v1/windowcovering/go-to-lift-percentage", "covering", liftPercent100ths=4000)
        covering.wait_change("windowCovering", "targetPositionLiftPercent100ths", 4000, since=mark)
        self.status_of("covering", lambda n: attribute(n, ENDPOINT, "target-position-lift-percent100ths", "windowcovering") == 4000,
                       stream_mark)
        mark = covering.mark()
        self.command("/api/v1/windowcovering/up-or-open", "covering")
        covering.wait_change("windowCovering", "targetPositionLiftPercent100ths", 0, since=mark)

    def test_thermostat_setpoints(self):
        thermostat = self.device("thermostat")
        mark = thermostat.mark()
        self.command("/api/v1/thermostat/set-occupied-heating-setpoint", "thermostat", setpoint=2200)
        thermostat.wait_change("thermostat", "occupiedHeatingSetpoint", 2200, since=mark)
        mark = thermostat.mark()
        self.command("/api/v1/thermostat/setpoint-raise-lower", "thermostat", mode=0, amount=10)
        thermostat.wait_change("thermostat", "occupiedHeatingSetpoint", 2300, since=mark)


if __name__ == "__main__":
    unittest.main()
