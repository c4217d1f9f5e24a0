"""Status that follows the real matter.js devices: a change made right after a
re-registration arrives at once as a status event with its endpoints; a light
killed and restarted within its (long) report interval is controllable again
within seconds, with one nodeUnreachable; a level sent to a dimmer that is off
leaves cache and events at the level the dimmer really has; a provision
that answers "online" accepts a command sent at once; and bridged lights
added to and removed from a bridge at run time appear and leave at once."""

import time
import unittest

import realdev
from realdev import attribute

LIGHT, DIMMER, BRIDGE = 41, 42, 43
APP = "realdev-status"


def named_for(stream, name, node_id, since):
    return [n for n in stream.named(name, since) if n.get("nodeId") == node_id]


class StatusTruthTest(realdev.RealDeviceSuite):
    devices = {"light": "light", "dimmer": "dimmable-light", "bridge": "bridge"}
    app = APP
    # Far longer than any wait below: only the daemon's own checks can notice a restart.
    device_max_interval_ms = 120000

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.stream = cls.events()
        cls.commission("light", LIGHT)
        cls.commission("dimmer", DIMMER)
        cls.commission("bridge", BRIDGE)
        for node_id in (LIGHT, DIMMER, BRIDGE):
            cls.wait_online(node_id)

    def command(self, route, body):
        status, reply = self.http("POST", route, body)
        return status == 200 and isinstance(reply, dict) and reply.get("status") == "ok", (status, reply)

    def test_bridged_lights_added_and_removed_appear_and_leave_at_once(self):
        bridge = self.device("bridge")

        def endpoint_ids(node):
            return [e.get("endpointId") for e in node.get("endpoints", [])]

        mark = self.stream.mark()
        number = bridge.request("bridge-add", name="kitchen")["endpoint"]
        self.stream.wait("status", lambda n: n.get("nodeId") == BRIDGE and number in endpoint_ids(n), timeout=5, since=mark)
        mark = self.stream.mark()
        bridge.request("bridge-remove", name="kitchen")
        self.stream.wait("status", lambda n: n.get("nodeId") == BRIDGE and n.get("endpoints") and number not in endpoint_ids(n),
                         timeout=5, since=mark)

    def test_a_change_right_after_reregistration_arrives_at_once_with_endpoints(self):
        light = self.device("light")
        status, body = self.http("POST", "/api/v1/unregister-devices", {"app": APP, "nodeIds": [LIGHT]})
        self.assertEqual(status, 200, body)
        # Unregistered, the node has no status any more.
        self.wait_until(lambda: "error" in self.device_status(LIGHT)[1], 10, what="node %d unregistered" % LIGHT)
        mark = self.stream.mark()
        status, body = self.register([LIGHT])
        self.assertEqual(status, 200, body)
        time.sleep(0.3)
        value = not light.get("onOff")["onOff"]
        changed = time.monotonic()
        light.set({"onOff": {"onOff": value}})
        node = self.stream.wait("status", lambda n: n.get("nodeId") == LIGHT and attribute(n, 1, "on-off") is value,
                                timeout=10, since=mark)
        elapsed = time.monotonic() - changed
        self.assertTrue(node["endpoints"], node)
        # The debounce (100 ms) and the subscription's set-up, not a 10 s discovery period.
        self.assertLess(elapsed, 4.0, node)

    def test_a_light_restarted_within_its_report_interval_is_back_within_seconds(self):
        light = self.device("light")
        self.wait_online(LIGHT)
        mark = self.stream.mark()
        restarted = time.monotonic()
        light.kill()
        time.sleep(2)
        light.restart()
        deadline = time.monotonic() + 30
        while True:
            ok, reply = self.command("/api/v1/onoff/toggle", {"nodeId": LIGHT})
            if ok:
                break
            self.assertLess(time.monotonic(), deadline, reply)
            time.sleep(0.5)
        print("BENCH realdev_restart_to_command_ms %d" % round((time.monotonic() - restarted) * 1000), flush=True)
        self.wait_online(LIGHT, timeout=10)
        self.stream.wait("status", lambda n: n.get("nodeId") == LIGHT and n.get("isOnline") is False, timeout=5, since=mark)
        self.stream.wait("status", lambda n: n.get("nodeId") == LIGHT and n.get("isOnline") is True, timeout=10, since=mark)
        self.assertEqual(len(named_for(self.stream, "nodeUnreachable", LIGHT, mark)), 1)

    def test_a_level_a_dimmer_that_is_off_ignores_leaves_the_cache_at_its_real_level(self):
        dimmer = self.device("dimmer")
        dimmer.set({"onOff": {"onOff": False}})
        self.wait_until(lambda: dimmer.get("onOff")["onOff"] is False, 10, what="dimmer off")
        real = dimmer.get("levelControl")["currentLevel"]
        target = 60 if real != 60 else 61
        mark = self.stream.mark()
        ok, reply = self.command("/api/v1/levelcontrol/move-to-level",
                                 {"nodeId": DIMMER, "level": target, "transitionTime": 0, "optionsMask": 0, "optionsOverride": 0})
        self.assertTrue(ok, reply)
        # The optimistic value first, then the device's own within the grace and a little.
        self.stream.wait("status", lambda n: n.get("nodeId") == DIMMER and attribute(n, 1, "current-level") == target,
                         timeout=5, since=mark)
        self.stream.wait("status", lambda n: n.get("nodeId") == DIMMER and attribute(n, 1, "current-level") == real,
                         timeout=8, since=mark)
        self.assertEqual(dimmer.get("levelControl")["currentLevel"], real)

    def test_provision_online_accepts_a_command_at_once(self):
        # Provisioning again records the node afresh: the race of a first provision.
        for _ in range(3):
            status, body = self.provision(DIMMER)
            self.assertEqual(status, 200, body)
            if body.get("state") != "online":
                continue
            ok, reply = self.command("/api/v1/onoff/on", {"nodeId": DIMMER})
            self.assertTrue(ok, reply)
            return
        self.fail("provisioning never answered online: %r" % body)


if __name__ == "__main__":
    unittest.main()
