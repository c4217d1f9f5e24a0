"""The device routes of the built daemon over real HTTP: command routes for a
node no application registered, body errors, query parsing of the read
routes, prefix and exact matching, and a door-lock PIN that never shows in a
reply or a log file."""

import os
import unittest

import http_wire
from daemon import SharedDaemon

NODE = 4242  # never registered by any application

# (path, body) of every route that reports through the command family.
COMMAND_ROUTES = [
    ("/api/v1/onoff/toggle", {}, "Toggle"),
    ("/api/v1/onoff/on", {}, "On"),
    ("/api/v1/onoff/off", {}, "Off"),
    ("/api/v1/levelcontrol/move-to-level",
     {"level": 10, "transitionTime": 0, "optionsMask": 0, "optionsOverride": 0}, "LevelControl move-to-level"),
    ("/api/v1/levelcontrol/move-to-level-with-on-off",
     {"level": 10, "transitionTime": 0, "optionsMask": 0, "optionsOverride": 0}, "LevelControl move-to-level-with-on-off"),
    ("/api/v1/colorcontrol/move-to-color-temperature",
     {"endpointId": 1, "colorTemperatureMireds": 300}, "ColorControl move-to-color-temperature"),
    ("/api/v1/colorcontrol/move-to-hue-and-saturation",
     {"endpointId": 1, "hue": 10, "saturation": 20}, "ColorControl move-to-hue-and-saturation"),
    ("/api/v1/doorlock/lock", {"pinCode": "739146"}, "DoorLock lock-door"),
    ("/api/v1/doorlock/unlock", {"pinCode": "739146"}, "DoorLock unlock-door"),
    ("/api/v1/windowcovering/up-or-open", {}, "WindowCovering up-or-open"),
    ("/api/v1/windowcovering/down-or-close", {}, "WindowCovering down-or-close"),
    ("/api/v1/windowcovering/stop-motion", {}, "WindowCovering stop-motion"),
    ("/api/v1/windowcovering/go-to-lift-value", {"liftValue": 5}, "WindowCovering go-to-lift-value"),
    ("/api/v1/windowcovering/go-to-lift-percentage", {"liftPercent100ths": 10000}, "WindowCovering go-to-lift-percentage"),
    ("/api/v1/windowcovering/go-to-tilt-value", {"tiltValue": 5}, "WindowCovering go-to-tilt-value"),
    ("/api/v1/windowcovering/go-to-tilt-percentage", {"tiltPercent100ths": 0}, "WindowCovering go-to-tilt-percentage"),
    ("/api/v1/thermostat/setpoint-raise-lower", {"mode": 2, "amount": -10}, "Thermostat setpoint-raise-lower"),
    ("/api/v1/thermostat/set-system-mode", {"systemMode": 4}, "Thermostat set-system-mode"),
    ("/api/v1/thermostat/set-occupied-cooling-setpoint", {"setpoint": 2600}, "Thermostat set-occupied-cooling-setpoint"),
    ("/api/v1/thermostat/set-occupied-heating-setpoint", {"setpoint": -500}, "Thermostat set-occupied-heating-setpoint"),
    ("/api/v1/smokecoalarm/self-test-request", {}, "SmokeCoAlarm self-test-request"),
    ("/api/v1/identify/identify", {"endpointId": 1, "identifyTime": 0}, "Identify identify"),
]

TYPE_ERROR = "[json.exception.type_error.302] type must be number, but is "

# (path, raw body, status, error, message); message None: only its start is
# fixed by the JSON library and not compared.
BODY_ERRORS = [
    # not JSON
    ("/api/v1/onoff/on", "", 400, "JSON parse error", None),
    ("/api/v1/onoff/on", "{nodeId: 1}", 400, "JSON parse error", None),
    ("/api/v1/onoff/on", '{"nodeId": 1 /* c */}', 400, "JSON parse error", None),
    ("/api/v1/identify/identify", "{", 400, "Invalid JSON", None),
    ("/api/v1/operationalcredentials/remove-fabric", "[1,", 400, "Invalid JSON", None),
    ("/api/v1/attributes/read", "nope", 400, "Invalid JSON", None),
    # missing fields
    ("/api/v1/onoff/on", "{}", 400, "Invalid request", "Missing 'nodeId' in request body"),
    ("/api/v1/doorlock/lock", "[5]", 400, "Invalid request", "Missing 'nodeId' in request body"),
    ("/api/v1/levelcontrol/move-to-level", '{"nodeId": 1, "level": 3}', 400, "Invalid request",
     "Missing required fields in request body"),
    ("/api/v1/colorcontrol/move-to-color-temperature", '{"nodeId": 1, "colorTemperatureMireds": 300}', 400, "Invalid request",
     "Missing required fields: nodeId, endpointId, and colorTemperatureMireds are required"),
    ("/api/v1/colorcontrol/move-to-hue-and-saturation", '{"nodeId": 1, "endpointId": 1, "hue": 3}', 400, "Invalid request",
     "Missing required fields: nodeId, endpointId, hue, and saturation are required"),
    ("/api/v1/windowcovering/stop-motion", '{"endpointId": 1}', 400, "Invalid request", "Missing required field: nodeId"),
    ("/api/v1/smokecoalarm/self-test-request", "{}", 400, "Invalid request", "Missing required field: nodeId"),
    ("/api/v1/windowcovering/go-to-tilt-value", '{"nodeId": 1}', 400, "Invalid request",
     "Missing required fields: nodeId and tiltValue are required"),
    ("/api/v1/thermostat/setpoint-raise-lower", '{"nodeId": 1, "mode": 1}', 400, "Invalid request",
     "Missing required fields: nodeId, mode, and amount are required"),
    ("/api/v1/thermostat/set-system-mode", '{"nodeId": 1}', 400, "Invalid request",
     "Missing required fields: nodeId and systemMode are required"),
    ("/api/v1/thermostat/set-occupied-heating-setpoint", '{"nodeId": 1}', 400, "Invalid request",
     "Missing required fields: nodeId and setpoint are required"),
    ("/api/v1/identify/identify", '{"nodeId": 1, "endpointId": 1}', 400, "Missing required fields",
     "Request must contain nodeId, endpointId, and identifyTime"),
    ("/api/v1/operationalcredentials/remove-fabric", '{"fabricIndex": 1}', 400, "Invalid request",
     "Missing 'nodeId' field or not a number"),
    ("/api/v1/operationalcredentials/remove-fabric", '{"nodeId": 1}', 400, "Invalid request",
     "Missing 'fabricIndex' field or not a number"),
    ("/api/v1/attributes/read", '{"nodeId": 1, "endpointId": 1, "attributeId": 0}', 400, "Invalid request",
     "Missing 'clusterId' field"),
    # wrong types
    ("/api/v1/onoff/on", '{"nodeId": "5"}', 400, "JSON parse error", TYPE_ERROR + "string"),
    ("/api/v1/onoff/on", '{"nodeId": true}', 400, "JSON parse error", TYPE_ERROR + "boolean"),
    ("/api/v1/onoff/on", '{"nodeId": 5, "endpointId": null}', 400, "JSON parse error", TYPE_ERROR + "null"),
    ("/api/v1/thermostat/setpoint-raise-lower", '{"nodeId": 1, "mode": "1", "amount": 1}', 400, "JSON parse error",
     TYPE_ERROR + "string"),
    ("/api/v1/operationalcredentials/remove-fabric", '{"nodeId": 1, "fabricIndex": 1, "endpointId": "0"}', 400,
     "Invalid parameter", "'endpointId' field must be a number"),
    ("/api/v1/attributes/read", '{"nodeId": 1, "endpointId": 1, "clusterId": true, "attributeId": 0}', 400,
     "Invalid parameter", "'clusterId' must be a number or hex string"),
    ("/api/v1/attributes/read", '{"nodeId": 1, "endpointId": 1, "clusterId": "zz", "attributeId": 0}', 500,
     "Attribute read execution failed", "stoull"),
    # out-of-range values, judged as sent
    ("/api/v1/onoff/on", '{"nodeId": 5, "endpointId": 65537}', 400, "Invalid parameter",
     "endpointId must be an integer from 0 to 65535"),
    ("/api/v1/onoff/on", '{"nodeId": -1}', 400, "Invalid parameter", "nodeId must be an integer from 0 to 18446744073709551615"),
    ("/api/v1/onoff/on", '{"nodeId": 1.5}', 400, "Invalid parameter", "nodeId must be an integer from 0 to 18446744073709551615"),
    ("/api/v1/levelcontrol/move-to-level",
     '{"nodeId": 1, "level": 255, "transitionTime": 0, "optionsMask": 0, "optionsOverride": 0}', 400, "Invalid parameter",
     "Level must be between 0 and 254"),
    ("/api/v1/levelcontrol/move-to-level",
     '{"nodeId": 1, "level": -1, "transitionTime": 0, "optionsMask": 0, "optionsOverride": 0}', 400, "Invalid parameter",
     "Level must be between 0 and 254"),
    ("/api/v1/levelcontrol/move-to-level",
     '{"nodeId": 1, "level": 3, "transitionTime": 0, "optionsMask": 256, "optionsOverride": 0}', 400, "Invalid parameter",
     "optionsMask must be an integer from 0 to 255"),
    ("/api/v1/colorcontrol/move-to-hue-and-saturation", '{"nodeId": 1, "endpointId": 1, "hue": 255, "saturation": 300}', 400,
     "Invalid parameter", "Hue must be between 0 and 254"),
    ("/api/v1/colorcontrol/move-to-hue-and-saturation", '{"nodeId": 1, "endpointId": 1, "hue": 254, "saturation": 255}', 400,
     "Invalid parameter", "Saturation must be between 0 and 254"),
    ("/api/v1/windowcovering/go-to-lift-percentage", '{"nodeId": 1, "liftPercent100ths": 10001}', 400, "Invalid parameter",
     "liftPercent100ths must be between 0 and 10000 (0.00% to 100.00%)"),
    ("/api/v1/windowcovering/go-to-tilt-percentage", '{"nodeId": 1, "tiltPercent100ths": 70000}', 400, "Invalid parameter",
     "tiltPercent100ths must be between 0 and 10000 (0.00% to 100.00%)"),
    ("/api/v1/windowcovering/go-to-lift-value", '{"nodeId": 1, "liftValue": 65536}', 400, "Invalid parameter",
     "liftValue must be an integer from 0 to 65535"),
    ("/api/v1/thermostat/setpoint-raise-lower", '{"nodeId": 1, "mode": 3, "amount": 1}', 400, "Invalid parameter",
     "mode must be 0 (Heat), 1 (Cool), or 2 (Both)"),
    ("/api/v1/thermostat/setpoint-raise-lower", '{"nodeId": 1, "mode": 256, "amount": 1}', 400, "Invalid parameter",
     "mode must be 0 (Heat), 1 (Cool), or 2 (Both)"),
    ("/api/v1/thermostat/setpoint-raise-lower", '{"nodeId": 1, "mode": 0, "amount": 200}', 400, "Invalid parameter",
     "amount must be an integer from -128 to 127"),
    ("/api/v1/thermostat/set-occupied-cooling-setpoint", '{"nodeId": 1, "setpoint": 40000}', 400, "Invalid parameter",
     "setpoint must be an integer from -32768 to 32767"),
    ("/api/v1/identify/identify", '{"nodeId": 0, "endpointId": 1, "identifyTime": 1}', 400, "Invalid nodeId",
     "nodeId must be a positive integer"),
    ("/api/v1/identify/identify", '{"nodeId": -1, "endpointId": 1, "identifyTime": 1}', 400, "Invalid nodeId",
     "nodeId must be a positive integer"),
    ("/api/v1/identify/identify", '{"nodeId": 1.5, "endpointId": 1, "identifyTime": 1}', 400, "Invalid nodeId",
     "nodeId must be a positive integer"),
    ("/api/v1/identify/identify", '{"nodeId": 1, "endpointId": 70000, "identifyTime": 1}', 400, "Invalid endpointId",
     "endpointId must be an integer between 0 and 65535"),
    ("/api/v1/identify/identify", '{"nodeId": 1, "endpointId": -1, "identifyTime": 1}', 400, "Invalid endpointId",
     "endpointId must be an integer between 0 and 65535"),
    ("/api/v1/identify/identify", '{"nodeId": 1, "endpointId": 1, "identifyTime": 65536}', 400, "Invalid identifyTime",
     "identifyTime must be an integer between 0 and 65535 seconds"),
    ("/api/v1/operationalcredentials/remove-fabric", '{"nodeId": 1, "fabricIndex": 255}', 400, "Invalid parameter",
     "fabricIndex must be in range 0-254"),
    ("/api/v1/operationalcredentials/remove-fabric", '{"nodeId": 1, "fabricIndex": 300}', 400, "Invalid parameter",
     "fabricIndex must be in range 0-254"),
    ("/api/v1/operationalcredentials/remove-fabric", '{"nodeId": 1, "fabricIndex": 1, "endpointId": 65537}', 400,
     "Invalid parameter", "endpointId must be an integer from 0 to 65535"),
    ("/api/v1/attributes/read", '{"nodeId": 1, "endpointId": 0, "clusterId": 40, "attributeId": 0, "timeout": 70000}', 400,
     "Invalid parameter", "timeout must be an integer from 0 to 65535"),
]

# (target, status, error, message) of the read routes' query handling.
QUERY_CASES = [
    ("/api/v1/basic-info", 400, "Invalid request", "Missing 'nodeId' parameter"),
    ("/api/v1/basic-info?nodeId=", 400, "Invalid parameter", "nodeId must be a number"),
    ("/api/v1/basic-info?nodeId=abc", 400, "Invalid parameter", "nodeId must be a number"),
    ("/api/v1/basic-info?nodeId=18446744073709551616", 400, "Invalid parameter", "nodeId out of range"),
    ("/api/v1/up-time?nodeId=5&endpointId=65536", 400, "Invalid parameter", "endpointId out of range"),
    ("/api/v1/up-time?nodeId=5&endpointId=-1", 400, "Invalid parameter", "endpointId out of range"),
    ("/api/v1/device-type?nodeId=5&endpointId=abc", 400, "Invalid parameter", "endpointId must be a number"),
    ("/api/v1/doorlock/state?nodeId=5&endpointId=70000", 400, "Invalid parameter", "endpointId out of range"),
    # a repeated name keeps its last value
    ("/api/v1/levelcontrol/current-level?nodeId=5&nodeId=abc", 400, "Invalid parameter", "nodeId must be a number"),
    ("/api/v1/matter-info?nodeId=&nodeId", 400, "Invalid parameter", "nodeId must be a number"),
    ("/api/v1/thread-topology?nodeid=5", 400, "Invalid request", "Missing 'nodeId' parameter"),
    ("/api/v1/device-status?fresh=false", 400, "Invalid request", "Missing 'nodeId' parameter"),
    ("/api/v1/network-interfaces?nodeId=%2B5x%2B", 400, "Invalid parameter", "nodeId must be a number"),
]

# Read targets that pass the query checks (the reply is the agent's text).
ACCEPTED_QUERIES = [
    "/api/v1/basic-info?nodeId=abc&nodeId=5",
    "/api/v1/basic-info?nodeId=-1",
    "/api/v1/basic-info?nodeId=18446744073709551615&endpointId=65535",
    "/api/v1/up-time?nodeId=%205",
    "/api/v1/up-time?nodeId=12abc&flag&&endpointId=%200",
    "/api/v1/device-type?nodeId=+5",
    "/api/v1/levelcontrol/current-level?nodeId=5",
    "/api/v1/doorlock/state?nodeId=5",
    "/api/v1/device-status?nodeId=5&fresh=false",
    "/api/v1/network-interfaces?nodeId=5&endpointId=1",
]


class DeviceRoutesTest(SharedDaemon, unittest.TestCase):
    daemon_config = {"matter": {"commandTimeout": {"seconds": 1}, "attributeRead": {"timeoutSeconds": 1}}}
    port_attr = "http_port"

    def post(self, path, body):
        r = http_wire.request(self.port, "POST", path, body=body)
        self.assertIsNotNone(r, path)
        return r

    def get(self, target):
        r = http_wire.request(self.port, "GET", target)
        self.assertIsNotNone(r, target)
        return r

    def test_every_command_route_for_an_unregistered_node_is_device_offline(self):
        for path, fields, name in COMMAND_ROUTES:
            with self.subTest(path=path):
                r = self.post(path, dict(fields, nodeId=NODE))
                self.assertEqual(r.status, 504, r.text())
                self.assertEqual(r.headers.get("content-type"), "application/json")
                self.assertEqual(r.json(), {"error": "Device offline",
                                            "message": "%s command rejected - device %d is not online" % (name, NODE)})
                self.assertNotIn("739146", r.text())

    def test_remove_fabric_for_an_unregistered_node_answers_error_and_does_not_unpair(self):
        r = self.post("/api/v1/operationalcredentials/remove-fabric", {"nodeId": NODE, "fabricIndex": 1})
        self.assertEqual(r.status, 200, r.text())
        self.assertEqual(r.json(), {"status": "error", "nodeId": NODE, "fabricIndex": 1, "endpointId": 0,
                                    "message": "Failed to remove fabric"})

    def test_body_errors(self):
        for path, raw, status, error, message in BODY_ERRORS:
            with self.subTest(path=path, body=raw):
                r = self.post(path, raw)
                self.assertEqual(r.status, status, r.text())
                reply = r.json()
                self.assertEqual(sorted(reply), ["error", "message"])
                self.assertEqual(reply["error"], error)
                if message is not None:
                    self.assertEqual(reply["message"], message)
                elif error == "Invalid JSON" and path.endswith("/identify"):
                    self.assertTrue(reply["message"].startswith("Failed to parse JSON body: "), reply)
                else:
                    self.assertTrue(reply["message"].startswith("[json.exception.parse_error"), reply)

    def test_query_errors(self):
        for target, status, error, message in QUERY_CASES:
            with self.subTest(target=target):
                r = self.get(target)
                self.assertEqual((r.status, r.json()), (status, {"error": error, "message": message}))

    def test_accepted_queries_reach_the_agent(self):
        for target in ACCEPTED_QUERIES:
            with self.subTest(target=target):
                r = self.get(target)
                self.assertEqual(r.status, 200, r.text())
                self.assertNotIn(r.json().get("error"), ("Invalid parameter", "Invalid request"))

    def test_prefix_and_exact_routes(self):
        # Prefix read routes serve longer paths; the query never takes part.
        for target in ["/api/v1/basic-info/extra", "/api/v1/basic-infoX", "/api/v1/doorlock/state/1",
                       "/api/v1/levelcontrol/current-level2"]:
            with self.subTest(target=target):
                r = self.get(target)
                self.assertEqual((r.status, r.json()["message"]), (400, "Missing 'nodeId' parameter"))
        # Exact routes do not.
        for method, target in [("GET", "/api/v1/device-list/extra"), ("GET", "/api/v1/bootstrap/x"),
                               ("POST", "/api/v1/onoff/on/extra"), ("POST", "/api/v1/identify/identifyX"),
                               ("GET", "/api/v1/identify/active/"), ("POST", "/api/v1/attributes/read/1"),
                               ("HEAD", "/api/v1/bootstrap"), ("GET", "/api/v1/onoff/on")]:
            with self.subTest(method=method, target=target):
                r = http_wire.request(self.port, method, target, body="{}" if method == "POST" else None)
                self.assertEqual(r.status, 404, r.text() if r else None)
        r = self.get("/api/v1/bootstrap?anything=1&nodeId=x")
        self.assertEqual((r.status, r.body), (200, b'{"message":"Bootstrap command accepted"}'))
        r = self.get("/api/v1/identify/active")
        self.assertEqual((r.status, r.body), (200, b'{"nodes":[]}'))
        r = self.get("/api/v1/device-list?x=1")
        self.assertEqual(r.status, 200, r.text())

    def test_matter_info_error_text_is_a_gateway_timeout(self):
        for target in ["/api/v1/matter-info?nodeId=%d" % NODE, "/api/v1/thread-topology?nodeId=%d" % NODE]:
            with self.subTest(target=target):
                r = self.get(target)
                self.assertEqual(r.status, 504, r.text())
                self.assertIn("error", r.json())

    def test_no_pin_in_any_reply_or_log(self):
        pin = "582917"
        for path in ["/api/v1/doorlock/lock", "/api/v1/doorlock/unlock"]:
            for body in [{"nodeId": NODE, "pinCode": pin}, {"nodeId": NODE, "endpointId": 1.5, "pinCode": pin},
                         {"pinCode": pin}, '{"nodeId": %d, "pinCode": "%s"' % (NODE, pin)]:
                with self.subTest(path=path, body=body):
                    r = self.post(path, body)
                    self.assertIn(r.status, (400, 504))
                    self.assertNotIn(pin, r.text())
        self.daemon.wait_for_log("audit", 'path="/api/v1/doorlock/unlock"')
        for name in self.daemon.log_files():
            with open(os.path.join(self.daemon.log_dir, name), encoding="utf-8", errors="replace") as f:
                self.assertNotIn(pin, f.read(), name)

        # The audit line of a guarded route hides query values other than nodeId and endpointId.
        r = self.post("/api/v1/doorlock/lock?nodeId=7&pinCode=%s" % pin, {"nodeId": NODE})
        self.assertEqual(r.status, 504)
        audit = self.daemon.wait_for_log("audit", "nodeId=7")
        self.assertNotIn(pin, audit)
        self.assertIn("nodeId=7,pinCode", audit)
        http_log = self.daemon.wait_for_log("http", "HTTP Response 504 for POST /api/v1/doorlock/lock?nodeId=7,pinCode (")
        self.assertNotIn(pin, http_log)

if __name__ == "__main__":
    unittest.main()
