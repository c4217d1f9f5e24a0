"""GET and POST /api/config and the status routes on the running daemon."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import http_wire
from daemon import Daemon, NetnsSandbox

UPDATED = b'{"status":"ok", "message":"Configuration updated"}'


def nested(levels):
    return "[" * levels + "]" * levels


class ConfigRoutesTest(unittest.TestCase):
    def setUp(self):
        self.daemon = Daemon({"version": "1.2.3", "matter": {"defaultIpk": "0123456789abcdef",
                                                              "commandTimeout": {"seconds": 3}}})
        self.addCleanup(self.daemon.close)
        self.daemon.start()
        self.daemon.wait_listening()
        self.port = self.daemon.http_port

    def get_config(self):
        r = http_wire.request(self.port, "GET", "/api/config")
        self.assertEqual(r.status, 200)
        self.assertEqual(r.headers["content-type"], "application/json")
        return r

    def post_config(self, body):
        return http_wire.request(self.port, "POST", "/api/config", body=body)

    def test_get_shows_the_document_indented_with_the_ipk_masked(self):
        r = self.get_config()
        shown = r.json()
        self.assertEqual(shown["matter"]["defaultIpk"], "********")
        self.assertNotIn(b"0123456789abcdef", r.body)
        expected = dict(self.daemon.config)
        expected["matter"] = dict(expected["matter"], defaultIpk="********")
        self.assertEqual(r.body.decode(), json.dumps(expected, indent=2, sort_keys=True, separators=(",", ": ")))

    def test_post_replaces_whole_top_level_members(self):
        r = self.post_config({"matter": {"commandTimeout": {"seconds": 5}}, "extra": [1, 2]})
        self.assertEqual(r.status, 200)
        self.assertEqual(r.body, UPDATED)
        shown = self.get_config().json()
        self.assertEqual(shown["matter"], {"commandTimeout": {"seconds": 5}})  # storageDirectory, listenPort, ipk gone
        self.assertEqual(shown["extra"], [1, 2])
        self.assertEqual(shown["version"], "1.2.3")
        self.assertEqual(shown["log"], self.daemon.config["log"])

    def test_array_scalar_and_null_bodies(self):
        for body, expect in (("[true, {\"k\": 2}]", {"0": True, "1": {"k": 2}}), ("42", {"": 42}), ("\"text\"", {"": "text"})):
            with self.subTest(body=body):
                self.assertEqual(self.post_config(body).body, UPDATED)
                shown = self.get_config().json()
                for key, value in expect.items():
                    self.assertEqual(shown[key], value)
        before = self.get_config().body
        self.assertEqual(self.post_config("null").body, UPDATED)
        self.assertEqual(self.get_config().body, before)

    def test_a_replaced_version_is_read_at_once(self):
        self.assertEqual(http_wire.request(self.port, "GET", "/api/status").json()["version"], "1.2.3")
        self.post_config({"version": "2.0.0-beta"})
        self.assertEqual(http_wire.request(self.port, "GET", "/api/status").json()["version"], "2.0.0-beta")
        self.assertEqual(http_wire.request(self.port, "GET", "/api").json()["version"], "2.0.0-beta")
        self.post_config({"version": ""})
        self.assertEqual(http_wire.request(self.port, "GET", "/").json()["version"], "0.0.0")

    def test_bodies_that_are_not_json(self):
        for body in ("", "{", "{\"a\":1} // comment", nested(65), nested(100000)):
            with self.subTest(body=body[:20]):
                r = self.post_config(body)
                self.assertEqual(r.status, 400)
                self.assertEqual(r.json()["error"], "Invalid JSON")
                self.assertIn("parse error", r.json()["message"])
        self.assertEqual(self.post_config('{"deep": %s}' % nested(63)).status, 200)
        self.assertTrue(self.daemon.running())
        self.assertNotIn("deep2", self.get_config().json())


class StatusRoutesTest(unittest.TestCase):
    def test_status_routes(self):
        with Daemon() as daemon:  # no "version" in the file
            daemon.start()
            daemon.wait_listening()
            root = http_wire.request(daemon.http_port, "GET", "/")
            api = http_wire.request(daemon.http_port, "GET", "/api")
            self.assertEqual(root.status, 200)
            self.assertEqual(root.body, b'{"message":"Matter HTTP API","status":"ok","version":"0.0.0"}')
            self.assertEqual(api.body, root.body)
            status = http_wire.request(daemon.http_port, "GET", "/api/status")
            self.assertEqual(status.status, 200)
            self.assertRegex(status.body.decode(), r'^\{"status":"running","uptime":"\d+ seconds","version":"0\.0\.0"\}$')
            self.assertEqual(http_wire.request(daemon.http_port, "GET", "/api/").status, 404)


CLIENT = """
import json, sys
sys.path.insert(0, sys.argv[1])
import http_wire
out = []
for method, body in (("GET", None), ("POST", {"version": "7.7.7"}), ("GET", None)):
    r = http_wire.request(18510, method, "/api/config", body=body)
    out.append([r.status, r.body.decode()])
r = http_wire.request(18510, "GET", "/api/status")
out.append([r.status, r.body.decode()])
print(json.dumps(out))
"""


class WithoutConfigurationFileTest(unittest.TestCase):
    def test_null_document_becomes_an_object(self):
        with NetnsSandbox() as sandbox, Daemon(args=[]) as daemon:
            sandbox.run_daemon(daemon, tempfile.mkdtemp(prefix="tavru-bb-tmp-", dir=daemon.dir))
            daemon.wait_listening(ports=[18510])
            here = os.path.dirname(os.path.abspath(__file__))
            run = subprocess.run(sandbox.exec_prefix() + [sys.executable, "-c", CLIENT, here],
                                 capture_output=True, text=True, timeout=60)
            self.assertEqual(run.returncode, 0, run.stderr)
            (get0, post, get1, status) = json.loads(run.stdout)
            # Without a file the document holds no setting: null, or an empty object
            # where the configuration service starts it as one.
            self.assertIn(get0, ([200, "null"], [200, "{}"]))
            self.assertEqual(post, [200, UPDATED.decode()])
            self.assertEqual(get1, [200, '{\n  "version": "7.7.7"\n}'])
            self.assertEqual(json.loads(status[1])["version"], "7.7.7")


if __name__ == "__main__":
    unittest.main()
