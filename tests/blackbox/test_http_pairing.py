"""The pairing, provisioning and commissioning routes through the daemon:
failure bodies of bad setup codes, node ids that cannot be given, the busy
default node id, manual-code fields, commissioning-window limits, unpairing
and revoking for an unknown node, nocInfo, and the caller policy on every
guarded route of these routes and the fabric-credentials routes."""

import json
import re
import unittest

import http_wire
from daemon import Daemon
from test_http_caller_policy import call_as, require_root_and_mount_namespaces

FOREIGN = 4244
FOREIGN_REFUSAL = [403, '{"error":"CALLER_NOT_ALLOWED","message":"Caller is not allowed to use this route"}']
INVALID_NODE_ID = ("'nodeId' must be an operational node id from 1 to 0xFFFFFFEFFFFFFFFF, "
                   "other than the controller's own 112233")


class PairingRoutesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Without a PAA store every pairing would be refused before the code is read.
        cls.daemon = Daemon({"matter": {"attestation": {"bypass": True}}})
        cls.daemon.start()
        cls.daemon.wait_listening()
        cls.daemon.wait_for_log("matter", "MatterCommissioner initialized successfully")

    @classmethod
    def tearDownClass(cls):
        cls.daemon.close()

    def call(self, target, body, method="POST"):
        r = http_wire.request(self.daemon.http_port, method, target, body)
        self.assertIsNotNone(r, target)
        return r.status, r.json()

    def test_bad_setup_codes_give_the_failure_body(self):
        cases = [
            ("MT:INVALID", "Failed to initiate pairing: CHIP Error 0x0000002F: Invalid argument"),
            ("", "Failed to initiate pairing: CHIP Error 0x0000002F: Invalid argument"),
            ("12345", "Failed to initiate pairing: CHIP Error 0x00000013: Integrity check failed"),
            ("34970112331", "Failed to initiate pairing: CHIP Error 0x00000013: Integrity check failed"),
        ]
        for payload, message in cases:
            self.assertEqual(self.call("/api/v1/pairing/code", {"payload": payload, "nodeId": 5, "app": "a"}),
                             (500, {"error": "COMMISSIONING_FAILED", "errorCode": "INVALID_PAYLOAD", "message": message}), payload)
        # A longer path reaches the same route.
        self.assertEqual(self.call("/api/v1/pairing/code/x", {"payload": "", "nodeId": 5, "app": "a"})[0], 500)

    def test_node_ids_that_cannot_be_given(self):
        for node_id in (0, -1, 0.5, 112233, 18446744004990074880, 18446744073709551615, 1e30):
            for route, payload in (("/api/v1/pairing/code", "MT:INVALID"), ("/api/v1/pairing/onnetwork", "20202021")):
                self.assertEqual(self.call(route, {"payload": payload, "nodeId": node_id, "app": "a"}),
                                 (400, {"error": "Invalid parameter", "message": INVALID_NODE_ID}), (route, node_id))
        # The highest operational id is accepted: the bad code answers.
        self.assertEqual(self.call("/api/v1/pairing/code", {"payload": "MT:INVALID", "nodeId": 18446744004990074879, "app": "a"})[0],
                         500)

    def test_default_node_id_already_registered_asks_for_an_explicit_one(self):
        pairing = {"payload": "MT:INVALID", "app": "probe"}
        self.assertEqual(self.call("/api/v1/pairing/code", pairing)[1]["error"], "COMMISSIONING_FAILED")
        self.assertEqual(self.call("/api/v1/register-devices", {"app": "probe", "nodeIds": [1]}, method="PUT")[0], 200)
        try:
            expected = (409, {"error": "NODE_ID_IN_USE",
                              "message": "The default pairing node id 1 is already registered; send an explicit 'nodeId' for this device"})
            self.assertEqual(self.call("/api/v1/pairing/code", pairing), expected)
            self.assertEqual(self.call("/api/v1/pairing/onnetwork", {"payload": 20202021, "app": "probe"}), expected)
            self.assertEqual(self.call("/api/v1/pairing/code", dict(pairing, nodeId=2))[1]["error"], "COMMISSIONING_FAILED")
        finally:
            self.call("/api/v1/unregister-devices", {"app": "probe", "nodeIds": [1]})

    def test_manual_code_fields(self):
        cases = [
            ({"discriminator": 3840, "setupPinCode": "20202021"}, 200, None),
            ({"discriminator": 3840, "setupPinCode": "20202021", "forceShortCode": "yes"}, 200, None),
            ({"discriminator": 4095, "setupPinCode": "20202021", "version": 0, "vendorId": 65521, "productId": 32769,
              "commissioningMode": 2}, 200, None),
            ({"discriminator": 4096, "setupPinCode": "20202021"}, 400,
             {"error": "Invalid discriminator", "message": "Discriminator must be in range 0-4095"}),
            ({"setupPinCode": "20202021"}, 400, {"error": "Invalid request", "message": "Missing 'discriminator' field or not a number"}),
            ({"discriminator": 1}, 400,
             {"error": "Invalid request", "message": "'setupPinCode' is required when 'existingPayload' is not provided"}),
            ({"discriminator": 1, "setupPinCode": 20202021}, 400, {"error": "Invalid request", "message": "'setupPinCode' must be a string"}),
            ({"discriminator": 1, "setupPinCode": "pin"}, 400,
             {"error": "Invalid request", "message": "'setupPinCode' must be a valid numeric string"}),
            ({"discriminator": 1, "setupPinCode": "1", "version": 16}, 400,
             {"error": "Invalid version", "message": "Version must be in range 0-15"}),
            ({"discriminator": 1, "setupPinCode": "1", "vendorId": "x"}, 400, {"error": "Invalid request", "message": "'vendorId' must be a number"}),
            ({"discriminator": 1, "setupPinCode": "1", "commissioningMode": 3}, 400,
             {"error": "Invalid commissioning mode",
              "message": "Commissioning mode must be 0 (standard), 1 (user-action), or 2 (custom)"}),
            ({"discriminator": 0, "existingPayload": "MT:bad"}, 500, None),
        ]
        for body, status, reply in cases:
            got_status, got = self.call("/api/v1/payload/generate-manualcode", body)
            self.assertEqual(got_status, status, (body, got))
            if reply is not None:
                self.assertEqual(got, reply, body)
            elif status == 200:
                self.assertRegex(got["manualCode"], r"^\d{11}(\d{10})?$")
            else:
                self.assertIn("error", got)
        self.assertEqual(self.call("/api/v1/payload/generate-manualcode", {"discriminator": 3840, "setupPinCode": "20202021"})[1]
                         ["manualCode"], "34970112332")

    def test_commissioning_window_limits_unpair_and_revoke_of_an_unknown_node(self):
        limit = {"error": "Invalid request", "message": "Timeout must be between 1 and 43200 seconds (12 hours)"}
        for timeout in (0, 43201, 70000, -5, 0.5):
            self.assertEqual(self.call("/api/v1/pairing/open-commissioning-window", {"nodeId": 77, "timeout": timeout}),
                             (400, limit), timeout)
        for timeout in (1, 43200):
            status, reply = self.call("/api/v1/pairing/open-commissioning-window", {"nodeId": 77, "timeout": timeout})
            # Accepted: node 77 is not on the fabric, so the commissioner's error object comes back.
            self.assertEqual(status, 500, reply)
            self.assertIn("error", reply)
        status, reply = self.call("/api/v1/pairing/unpair", {"nodeId": 77})
        self.assertEqual(status, 200)
        self.assertEqual(reply["nodeId"], 77)
        self.assertEqual(reply["message"], {"ok": "Device unpaired successfully", "error": "Failed to unpair device"}[reply["status"]])
        self.assertEqual(self.call("/api/v1/administratorcommissioning/revoke-commissioning", {"nodeId": 77}),
                         (500, {"error": "Command execution failed", "message": "Failed to revoke commissioning"}))

    def test_noc_info_has_a_new_nonce_every_call(self):
        seen = set()
        rcac = None
        for _ in range(5):
            status, reply = self.call("/api/v1/nocInfo", None, method="GET")
            self.assertEqual(status, 200)
            self.assertEqual(sorted(reply), ["CSRNounce", "RCAC", "fabricID", "nodeID"])
            self.assertEqual((reply["fabricID"], reply["nodeID"]), (1, 2))
            self.assertRegex(reply["CSRNounce"], r"^[0-9a-f]{64}$")
            seen.add(reply["CSRNounce"])
            self.assertRegex(reply["RCAC"], r"^[A-Za-z0-9+/]+=*$")
            rcac = rcac or reply["RCAC"]
            self.assertEqual(reply["RCAC"], rcac)
        self.assertEqual(len(seen), 5)
        for target in ("/api/v1/commission-info", "/api/v1/controller-certificates"):
            r = http_wire.request(self.daemon.http_port, "GET", target)
            self.assertEqual(r.status, 200, target)
            json.loads(r.text())
        status, reply = self.call("/api/v1/fabric/status", None, method="GET")
        self.assertEqual((status, reply["state"], reply["storageReadable"]), (200, "ready", True))


class GuardedRoutesTest(unittest.TestCase):
    def test_a_foreign_uid_is_refused_on_every_guarded_route(self):
        require_root_and_mount_namespaces(self)
        with Daemon() as daemon:
            daemon.start()
            daemon.wait_listening()
            port = daemon.http_port
            guarded = [
                ("GET", "/api/v1/fabric/credentials", None),
                ("PUT", "/api/v1/fabric/credentials", "{}"),
                ("POST", "/api/v1/fabric/initialize", "{}"),
                ("POST", "/api/v1/pairing/code", '{"payload":"MT:X","nodeId":5,"app":"a"}'),
                ("POST", "/api/v1/pairing/onnetwork", '{"payload":1,"nodeId":5,"app":"a"}'),
                ("POST", "/api/v1/pairing/provision", '{"nodeId":5,"app":"a"}'),
                ("POST", "/api/v1/pairing/unpair", '{"nodeId":5}'),
                ("POST", "/api/v1/pairing/open-commissioning-window", '{"nodeId":5,"timeout":60}'),
                ("POST", "/api/v1/administratorcommissioning/revoke-commissioning", '{"nodeId":5}'),
            ]
            for method, target, body in guarded:
                self.assertEqual(call_as(FOREIGN, port, method=method, target=target, body=body), FOREIGN_REFUSAL, target)
            # Not guarded: served for anyone.
            open_routes = [
                ("POST", "/api/v1/payload/generate-manualcode", '{"discriminator":1,"setupPinCode":"20202021"}'),
                ("PUT", "/api/v1/register-devices", '{"app":"a","nodeIds":[]}'),
                ("GET", "/api/v1/nocInfo", None),
                ("GET", "/api/v1/fabric/status", None),
            ]
            for method, target, body in open_routes:
                self.assertEqual(call_as(FOREIGN, port, method=method, target=target, body=body)[0], 200, target)
            # Root is served on a guarded route (the body decides the answer).
            self.assertEqual(call_as(0, port, method="POST", target="/api/v1/pairing/unpair", body='{"nodeId":"x"}')[0], 400)
            audit = daemon.wait_for_log("audit", 'path="/api/v1/administratorcommissioning/revoke-commissioning" status=403')
            self.assertEqual(len(re.findall(r"AUDIT rejected .* uid=%d " % FOREIGN, audit)), len(guarded))


if __name__ == "__main__":
    unittest.main()
