"""Registration routes through the daemon: the request table of PUT
/api/v1/register-devices and POST /api/v1/unregister-devices, their prefix
matching, and that the agent's reply comes back unchanged."""

import unittest

import http_wire
from daemon import Daemon


class RegistrationRoutesTest(unittest.TestCase):
    def test_registration_tables(self):
        with Daemon() as daemon:
            daemon.start()
            daemon.wait_listening()
            port = daemon.http_port

            def call(method, target, body):
                r = http_wire.request(port, method, target, body)
                self.assertIsNotNone(r, target)
                return r.status, r.json()

            refusals = [
                ({"app": 7, "nodeIds": [1]}, "Missing 'app' field or not a string"),
                ([1, 2], "Missing 'app' field or not a string"),
                ({"nodeIds": [1]}, "Missing 'app' field or not a string"),
                ({"app": "a"}, "Missing 'nodeIds' field or not an array"),
                ({"app": "a", "nodeIds": {"0": 1}}, "Missing 'nodeIds' field or not an array"),
                ({"app": "a", "nodeIds": [1, "2"]}, "All nodeIds must be numbers"),
                ({"app": "a", "nodeIds": [1, None]}, "All nodeIds must be numbers"),
            ]
            for method, target in (("PUT", "/api/v1/register-devices"), ("POST", "/api/v1/unregister-devices")):
                for body, message in refusals:
                    self.assertEqual(call(method, target, body), (400, {"error": "Invalid request", "message": message}), (target, body))
                status, reply = call(method, target, "{")
                self.assertEqual((status, reply["error"]), (400, "Invalid JSON"))

            self.assertEqual(call("PUT", "/api/v1/register-devices", {"app": "a", "nodeIds": []}),
                             (200, {"app": "a", "message": "Registered 0 devices for app 'a' with wildcard subscriptions", "nodeIds": []}))
            self.assertEqual(call("PUT", "/api/v1/register-devices/extra", {"app": "", "nodeIds": [5, 6]}),
                             (200, {"app": "", "message": "Registered 2 devices for app '' with wildcard subscriptions", "nodeIds": [5, 6]}))
            self.assertEqual(call("POST", "/api/v1/unregister-devices", {"app": "", "nodeIds": [5]}),
                             (200, {"message": "Unregistered 1 devices from app ''"}))
            # Registration is PUT only.
            self.assertEqual(http_wire.request(port, "POST", "/api/v1/register-devices", {"app": "a", "nodeIds": []}).status, 404)


if __name__ == "__main__":
    unittest.main()
