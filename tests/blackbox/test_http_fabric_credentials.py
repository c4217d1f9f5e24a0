"""Fabric credentials through the daemon with a real HTTP client: export,
re-import into the same daemon, import into a second daemon (which then ends
with exit code 0 and starts again as the first one's fabric), initialisation,
one table of envelope checks, and SIGKILL at random points of an import: the
store is always the old one or the new one."""

import json
import os
import random
import signal
import socket
import time
import unittest

import requests

import http_wire
from daemon import Daemon, read_store as read_store_file

STORE_NAME = "chip_tool_config.alpha.ini"
CREDENTIALS = "/api/v1/fabric/credentials"
INITIALIZE = "/api/v1/fabric/initialize"
EXIT_TIMEOUT = 5.0
KILL_TRIALS = int(os.environ.get("TAVRU_IMPORT_KILL_TRIALS", "30"))


def read_store(path):
    """The "Default" section of the key-value store as a dict (None when absent)."""
    try:
        return read_store_file(path)
    except FileNotFoundError:
        return None


class Controller:
    """One daemon and a requests session bound to its HTTP port."""

    def __init__(self, test):
        self.daemon = Daemon()
        test.addCleanup(self.daemon.close)
        self.base = "http://127.0.0.1:%d" % self.daemon.http_port
        self.store = os.path.join(self.daemon.storage_dir, "cred", STORE_NAME)

    def start(self):
        for f in (self.daemon._stdout, self.daemon._stderr):
            if f:
                f.close()  # of the run before a restart
        self.daemon.start()
        self.daemon.wait_listening()
        deadline = time.monotonic() + 20
        while self.get("/api/v1/fabric/status").json()["state"] != "ready":
            if time.monotonic() > deadline:
                raise AssertionError("fabric not ready: " + self.daemon.log("matter")[-2000:])
            time.sleep(0.05)
        return self

    def url(self, path):
        return self.base + path

    def get(self, path):
        return requests.get(self.url(path), timeout=10)

    def put(self, path, body):
        data = body if isinstance(body, (str, bytes)) else json.dumps(body)
        return requests.put(self.url(path), data=data, headers={"Content-Type": "application/json"}, timeout=10)

    def post(self, path, body):
        data = body if isinstance(body, (str, bytes)) else json.dumps(body)
        return requests.post(self.url(path), data=data, headers={"Content-Type": "application/json"}, timeout=10)

    def export(self):
        r = self.get(CREDENTIALS)
        assert r.status_code == 200, (r.status_code, r.text)
        return r


class FabricCredentialsTest(unittest.TestCase):
    def test_export_reimport_import_restart_and_initialize(self):
        first = Controller(self).start()
        exported = first.export()
        self.assertEqual(exported.headers.get("Cache-Control"), "no-store")
        self.assertEqual(exported.headers.get("Content-Type"), "application/json")
        envelope = exported.json()
        self.assertEqual(envelope["schemaVersion"], 1)
        self.assertEqual(envelope["controllerVersion"], "0.0.0")
        self.assertAlmostEqual(envelope["exportedAt"] / 1000.0, time.time(), delta=60)
        self.assertEqual(envelope["keyStore"]["format"], "chip-ini-v1")
        self.assertRegex(envelope["keyStore"]["sha256"], r"^[0-9a-f]{64}$")
        identity = envelope["identity"]
        self.assertEqual(identity["nodeId"], 112233)
        self.assertEqual(identity["fabricId"], "0x0000000000000001")
        self.assertRegex(identity["compressedFabricId"], r"^0x[0-9A-F]{16}$")
        keys = envelope["keyStore"]["keys"]
        for key in ("ExampleCARootCert0", "ExampleOpCredsCAKey0", "f/1/n", "f/1/r"):
            self.assertIn(key, keys)
        self.assertEqual(first.get("/api/v1/fabric/status").json(),
                         {"state": "ready", "identity": identity, "storageReadable": True})

        # Back into the daemon it came from: nothing to do, and it keeps running.
        r = first.put(CREDENTIALS, envelope)
        self.assertEqual((r.status_code, r.json()), (200, {"action": "none"}))
        time.sleep(1.0)
        self.assertTrue(first.daemon.running())
        self.assertEqual(first.get("/api/status").status_code, 200)

        second = Controller(self).start()
        own = second.export().json()
        self.assertNotEqual(own["keyStore"]["keys"]["ExampleCARootCert0"], keys["ExampleCARootCert0"])
        r = second.put(CREDENTIALS + "?force=false", envelope)
        self.assertEqual((r.status_code, r.json()), (202, {"action": "restart"}))
        started = time.monotonic()
        self.assertEqual(second.daemon.wait_exit(EXIT_TIMEOUT), 0)
        self.assertGreaterEqual(time.monotonic() - started, 0.3)
        self.assertIn("Fabric credentials operation applied, exiting with 0 so the service restarts",
                      second.daemon.log("general"))
        replaced = [n for n in os.listdir(os.path.dirname(second.store)) if ".replaced-" in n]
        self.assertEqual(len(replaced), 1, replaced)

        # Started again it is the first daemon's fabric.
        second.start()
        self.assertEqual(second.get("/api/v1/fabric/status").json()["identity"], identity)
        again = second.export().json()
        self.assertEqual(again["identity"], identity)
        self.assertEqual(again["keyStore"]["keys"]["ExampleCARootCert0"], keys["ExampleCARootCert0"])
        self.assertEqual(second.get("/api/v1/nocInfo").json()["RCAC"], first.get("/api/v1/nocInfo").json()["RCAC"])

        # Initialisation: refused while a fabric exists, then forced.
        r = second.post(INITIALIZE, "")
        self.assertEqual((r.status_code, r.json()), (409, {"error": "FABRIC_EXISTS",
                                                            "message": "A fabric is initialised; send force: true to replace it"}))
        r = second.post(INITIALIZE, {"force": True})
        self.assertEqual((r.status_code, r.json()), (202, {"action": "restart"}))
        self.assertEqual(second.daemon.wait_exit(EXIT_TIMEOUT), 0)
        self.assertIsNone(read_store(second.store))
        second.start()
        fresh = second.export().json()
        self.assertNotEqual(fresh["keyStore"]["keys"]["ExampleCARootCert0"], keys["ExampleCARootCert0"])
        self.assertNotEqual(fresh["identity"]["compressedFabricId"], identity["compressedFabricId"])

    def test_envelope_table(self):
        controller = Controller(self).start()
        envelope = controller.export().json()
        digest = envelope["keyStore"]["sha256"]

        def sealed(keys):
            import hashlib
            canonical = "".join("%s=%s\n" % (k, keys[k]) for k in sorted(keys))
            return hashlib.sha256(canonical.encode()).hexdigest()

        def variant(change):
            e = json.loads(json.dumps(envelope))
            change(e)
            return e

        def with_keys(extra):
            def change(e):
                e["keyStore"]["keys"].update(extra)
                e["keyStore"]["sha256"] = sealed(e["keyStore"]["keys"])
            return change

        def filler(count):
            return {"x/%04d" % i: "AAAA" for i in range(count - len(envelope["keyStore"]["keys"]))}

        def identity(**changes):
            return lambda e: e["identity"].update(changes)

        none = (200, {"action": "none"})
        cases = [
            ("as exported", variant(lambda e: None), none),
            ("1024 entries", variant(with_keys(filler(1024))), none),
            ("1025 entries", variant(with_keys(filler(1025))),
             (400, {"error": "INVALID_REQUEST", "message": "keyStore.keys has more than 1024 entries"})),
            ("value of 8192 characters", variant(with_keys({"x/big": "A" * 8192})), none),
            ("value of 8196 characters", variant(with_keys({"x/big": "A" * 8196})),
             (400, {"error": "INVALID_REQUEST", "message": "keyStore.keys['x/big'] is not valid base64"})),
            ("upper-case digest", variant(lambda e: e["keyStore"].update(sha256=digest.upper())),
             (400, {"error": "CHECKSUM_MISMATCH", "message": "keyStore.sha256 does not match keyStore.keys"})),
            ("empty digest", variant(lambda e: e["keyStore"].update(sha256="")),
             (400, {"error": "CHECKSUM_MISMATCH", "message": "keyStore.sha256 does not match keyStore.keys"})),
            ("no keys", variant(lambda e: e["keyStore"].update(keys={})),
             (400, {"error": "INVALID_REQUEST", "message": "keyStore.keys is missing, not an object, or empty"})),
            ("schema 2", variant(lambda e: e.update(schemaVersion=2)),
             (422, {"error": "UNSUPPORTED_SCHEMA_VERSION", "message": "schemaVersion 2 is not supported; this controller supports 1"})),
            ("schema 2^32+1", variant(lambda e: e.update(schemaVersion=4294967297)),
             (422, {"error": "UNSUPPORTED_SCHEMA_VERSION",
                    "message": "schemaVersion 4294967297 is not supported; this controller supports 1"})),
            ("schema as a string", variant(lambda e: e.update(schemaVersion="1")),
             (400, {"error": "INVALID_REQUEST", "message": "schemaVersion is missing or not an integer"})),
            ("schema 1.0", variant(lambda e: e.update(schemaVersion=1.0)),
             (400, {"error": "INVALID_REQUEST", "message": "schemaVersion is missing or not an integer"})),
            ("node id as a string", variant(identity(nodeId="112233")),
             (400, {"error": "INVALID_REQUEST", "message": "identity block is malformed"})),
            ("fabric id without 0x", variant(identity(fabricId=envelope["identity"]["fabricId"][2:])),
             (400, {"error": "INVALID_REQUEST", "message": "identity block is malformed"})),
            ("identity in lower-case hex", variant(identity(compressedFabricId=envelope["identity"]["compressedFabricId"].lower())), none),
            ("another node id", variant(identity(nodeId=5)),
             (422, {"error": "FABRIC_MISMATCH",
                    "message": "identity block does not match the identity derived from keyStore.keys"})),
            ("not JSON", "{", (400, {"error": "INVALID_REQUEST", "message": "Body is not valid JSON"})),
            ("empty body", "", (400, {"error": "INVALID_REQUEST", "message": "Body is not valid JSON"})),
            ("array body", "[]", (400, {"error": "INVALID_REQUEST", "message": "Body must be a JSON object"})),
        ]
        for name, body, (status, reply) in cases:
            r = controller.put(CREDENTIALS, body)
            self.assertEqual((r.status_code, r.json()), (status, reply), name)

        r = controller.put(CREDENTIALS + "?force=TRUE", envelope)
        self.assertEqual((r.status_code, r.json()),
                         (400, {"error": "INVALID_REQUEST", "message": "force query parameter must be true or false"}))
        r = controller.post(INITIALIZE, "null")
        self.assertEqual((r.status_code, r.json()), (400, {"error": "INVALID_REQUEST", "message": "Body must be a JSON object"}))
        r = controller.post(INITIALIZE, {"force": "yes"})
        self.assertEqual((r.status_code, r.json()), (400, {"error": "INVALID_REQUEST", "message": "force must be a boolean"}))

        # Past the request body limit the session closes without a reply.
        huge = json.dumps(variant(with_keys({"x/%04d" % i: "A" * 8192 for i in range(130)})))
        self.assertGreater(len(huge), 1048576)
        with self.assertRaises(requests.exceptions.ConnectionError):
            controller.put(CREDENTIALS, huge)
        self.assertTrue(controller.daemon.running())
        self.assertEqual(controller.export().json()["keyStore"]["keys"], envelope["keyStore"]["keys"])


def classify(old, after, new_keys):
    """("new" | "old" | "mixed", what is wrong or None) for the store left by a killed import."""
    if not after:
        return "mixed", "the store is missing or empty"
    if after == new_keys:
        return "new", None
    # The running daemon may have added entries of its own; every one it had stays.
    for key, value in old.items():
        if after.get(key) != value:
            return "mixed", "mixed store at " + key
    if after.get("ExampleCARootCert0") == new_keys["ExampleCARootCert0"]:
        return "mixed", "the old entries beside the new root certificate"
    return "old", None


class ImportKillTest(unittest.TestCase):
    def test_sigkill_during_import_leaves_the_old_or_the_new_store(self):
        source = Controller(self).start()
        envelope = source.export().json()
        new_keys = envelope["keyStore"]["keys"]
        body = json.dumps(envelope)
        rng = random.Random(int(os.environ.get("TAVRU_IMPORT_KILL_SEED", "22")))
        outcomes = {"old": 0, "new": 0, "mixed": 0}
        mixed = []
        for trial in range(KILL_TRIALS):
            target = Controller(self).start()
            old = read_store(target.store)
            delay = rng.uniform(0.0, 0.02)
            request = http_wire.build("PUT", CREDENTIALS, body, port=target.daemon.http_port)
            with socket.create_connection(("127.0.0.1", target.daemon.http_port), timeout=10) as s:
                s.sendall(request)
                time.sleep(delay)
                target.daemon.process.send_signal(signal.SIGKILL)
                target.daemon.process.wait(10)
            outcome, fault = classify(old, read_store(target.store), new_keys)
            outcomes[outcome] += 1
            if fault:
                mixed.append("trial %d (%.3f s): %s" % (trial, delay, fault))
            target.daemon.close()
        # One line for the fault-trial bench, which sums it over its workers.
        print("import kill trials: %d old, %d new, %d mixed" % (outcomes["old"], outcomes["new"], outcomes["mixed"]))
        self.assertEqual(mixed, [])


if __name__ == "__main__":
    unittest.main()
