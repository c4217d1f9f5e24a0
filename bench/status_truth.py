#!/usr/bin/python3
"""How soon status tells the truth with a real matter.js light (network
namespaces, root): from the light's restart (killed, started again 2 s later,
well within its report interval) to the first command the daemon carries out
(and from the restarted light's ready line, when it announces itself, to it),
and from a re-registration of the light to the first status event that lists
its endpoints. Prints `BENCH <name> <value>` lines; asserts nothing.

    TAVRU_DAEMON_BINARY=build/release/src/tavru-matter-controller /usr/bin/python3 bench/status_truth.py [--runs N]
"""

import argparse
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "blackbox"))

import realdev  # noqa: E402

NODE = 51
APP = "bench-status"
GIVE_UP_SECONDS = 240.0
RUNS = 3


class StatusTruthBench(realdev.RealDeviceSuite):
    devices = {"light": "light"}
    app = APP
    device_max_interval_ms = 120000
    # Per restart: from the light's ready line to the first command carried out.
    ready_to_command = []

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.stream = cls.events()
        cls.commission("light", NODE)
        cls.wait_online(NODE)

    def first_command_after_restart(self):
        light = self.device("light")
        self.wait_online(NODE, timeout=GIVE_UP_SECONDS)
        started = time.monotonic()
        light.kill()
        time.sleep(2)
        light.restart()
        # The light is up and announcing itself again: what follows is the daemon's share.
        self.ready_at = time.monotonic()
        while time.monotonic() - started < GIVE_UP_SECONDS:
            status, body = self.http("POST", "/api/v1/onoff/toggle", {"nodeId": NODE})
            if status == 200 and isinstance(body, dict) and body.get("status") == "ok":
                self.ready_to_command.append(time.monotonic() - self.ready_at)
                return time.monotonic() - started
            time.sleep(0.2)
        return None

    def first_event_with_endpoints(self):
        self.http("POST", "/api/v1/unregister-devices", {"app": APP, "nodeIds": [NODE]})
        # Unregistered, the node has no status any more.
        self.wait_until(lambda: "error" in self.device_status(NODE)[1], 30, what="node %d unregistered" % NODE)
        mark = self.stream.mark()
        started = time.monotonic()
        self.register([NODE])
        try:
            # Discovered endpoints name their clusters; those a report merely created do not.
            self.stream.wait("status", lambda n: n.get("nodeId") == NODE and any(e.get("clusters") for e in n.get("endpoints") or []),
                             timeout=GIVE_UP_SECONDS, since=mark)
        except AssertionError:
            return None
        return time.monotonic() - started

    def test_figures(self):
        for name, measure in (("reregistration_to_status_with_endpoints_ms", self.first_event_with_endpoints),
                              ("restart_to_first_command_ms", self.first_command_after_restart)):
            values = [measure() for _ in range(RUNS)]
            done = sorted(v for v in values if v is not None)
            if done:
                print("BENCH status_%s %d" % (name, round(done[len(done) // 2] * 1000)), flush=True)
            print("BENCH status_%s_failed %d" % (name, len(values) - len(done)), flush=True)
        if self.ready_to_command:
            done = sorted(self.ready_to_command)
            print("BENCH status_restarted_ready_to_first_command_ms %d" % round(done[len(done) // 2] * 1000), flush=True)


def main():
    global RUNS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=RUNS)
    RUNS = parser.parse_args().runs
    reason = realdev.missing_requirement()
    if reason:
        print("status_truth skipped: %s" % reason, file=sys.stderr)
        return 0
    result = unittest.TextTestRunner(stream=sys.stderr, verbosity=2).run(
        unittest.defaultTestLoader.loadTestsFromTestCase(StatusTruthBench))
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
