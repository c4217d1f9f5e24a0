"""The caller policy on the device routes: a caller whose uid is not allowed is
refused the door-lock commands and remove-fabric, and is served the reads,
the door-lock state included."""

import unittest

from daemon import Daemon
from test_http_caller_policy import FOREIGN_REFUSAL, OTHER, call_as, require_root_and_mount_namespaces

NODE = 4242
PIN = "739146"

GUARDED = [
    ("POST", "/api/v1/doorlock/lock", '{"nodeId": %d, "pinCode": "%s"}' % (NODE, PIN)),
    ("POST", "/api/v1/doorlock/unlock", '{"nodeId": %d}' % NODE),
    ("POST", "/api/v1/doorlock/lock/extra", '{"nodeId": %d}' % NODE),
    ("POST", "/api/v1/operationalcredentials/remove-fabric", '{"nodeId": %d, "fabricIndex": 1}' % NODE),
]

# (method, target, body, status a served request gets)
SERVED = [
    ("GET", "/api/v1/doorlock/state?nodeId=%d" % NODE, None, 200),
    ("GET", "/api/v1/basic-info?nodeId=%d" % NODE, None, 200),
    ("GET", "/api/v1/device-list", None, 200),
    ("GET", "/api/v1/identify/active", None, 200),
    ("POST", "/api/v1/onoff/on", '{"nodeId": %d}' % NODE, 504),
    ("POST", "/api/v1/doorlockx", '{"nodeId": %d}' % NODE, 404),
]


class DeviceRoutesCallerPolicyTest(unittest.TestCase):
    def test_foreign_caller_on_guarded_and_read_routes(self):
        require_root_and_mount_namespaces(self)
        daemon = Daemon({"api": {"callerPolicy": {"mode": "enforce"}}})
        self.addCleanup(daemon.close)
        daemon.start()
        daemon.wait_listening()
        for method, target, body in GUARDED:
            with self.subTest(target=target):
                self.assertEqual(call_as(OTHER, daemon.http_port, method=method, target=target, body=body), FOREIGN_REFUSAL)
                # The daemon's own user (root here) is served.
                served = call_as(0, daemon.http_port, method=method, target=target, body=body)
                self.assertNotEqual(served[0], 403, served)
        for method, target, body, status in SERVED:
            with self.subTest(target=target):
                self.assertEqual(call_as(OTHER, daemon.http_port, method=method, target=target, body=body)[0], status)

        audit = daemon.wait_for_log("audit", "remove-fabric")
        refused = [line for line in audit.splitlines() if "AUDIT rejected" in line]
        self.assertEqual(len(refused), len(GUARDED), audit)
        self.assertNotIn(PIN, audit)


if __name__ == "__main__":
    unittest.main()
