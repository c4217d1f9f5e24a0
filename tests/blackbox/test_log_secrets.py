"""The log secret checks find what they look for: secrets planted in a
daemon's log folder, in the forms a careless log line would print them, fail
both the daemon's own teardown and the search over the kept logs; the public
half of the CA key and digits that merely contain a passcode do not."""

import base64
import os
import subprocess
import sys
import tempfile
import time
import unittest
from unittest import mock

import requests

import log_secrets
from daemon import Daemon, DaemonError, read_store

HERE = os.path.dirname(os.path.abspath(__file__))
STORE = os.path.join("storage", "cred", "chip_tool_config.alpha.ini")


class LogSecretsCheckTest(unittest.TestCase):
    def test_planted_secrets_are_found_and_harmless_texts_are_not(self):
        root = tempfile.mkdtemp(prefix="tavru-logcheck-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", root]))
        daemon = Daemon()
        daemon.start()
        daemon.wait_listening()
        deadline = time.monotonic() + 20
        while requests.get("http://127.0.0.1:%d/api/v1/fabric/status" % daemon.http_port,
                           timeout=10).json()["state"] != "ready":
            self.assertLess(time.monotonic(), deadline, "fabric not ready")
            time.sleep(0.05)
        store = read_store(os.path.join(daemon.dir, STORE))
        ca = base64.b64decode(store[log_secrets.CA_KEY])
        private, public = ca[log_secrets.PUBLIC_KEY_LENGTH:], ca[:log_secrets.PUBLIC_KEY_LENGTH]
        ipk = log_secrets.EPOCH_KEY.findall(base64.b64decode(store["f/1/k/0"]))[0]

        planted = {
            "ca-hex.log": ("CA private key", "key=" + private.hex()),
            "ca-upper.log": ("CA private key", "KEY " + private.hex().upper() + " end"),
            "ca-base64.log": ("CA private key", "key: " + base64.b64encode(private).decode()),
            "ca-store.log": ("CA private key", "value " + store[log_secrets.CA_KEY]),
            "ipk-text.log": ("epoch key f/1/k/0", "ipk " + ipk.decode("ascii")),
            "ipk-hex.log": ("epoch key f/1/k/0", "ipk " + ipk.hex()),
            "ipk-base64.1.log": ("epoch key f/1/k/0", "ipk " + base64.b64encode(ipk).decode().rstrip("=")),
            "passcode.log": ("setup code or PIN 20202021", "pairing with passcode 20202021 now"),
            "pin.log": ("setup code or PIN 739146", 'body {"pinCode":"739146"}'),
        }
        harmless = "public key %s, node 120202021, id 202020210\n" % public.hex()
        for name, (_, text) in planted.items():
            with open(os.path.join(daemon.log_dir, name), "w") as f:
                f.write(text + "\n")
        with open(os.path.join(daemon.log_dir, "harmless.log"), "w") as f:
            f.write(harmless)

        # The daemon's own check knows only its own secrets: the CA key and the IPK.
        with mock.patch.dict(os.environ, {"TAVRU_BLACKBOX_LOG_ROOT": root}):
            with self.assertRaises(DaemonError) as raised:
                daemon.close()
        for name, (label, _) in planted.items():
            if label.startswith("setup code"):
                continue
            with self.subTest(teardown=name):
                self.assertIn("%s in logs/%s" % (label, name), str(raised.exception))
        self.assertNotIn("harmless", str(raised.exception))

        r = subprocess.run([sys.executable, os.path.join(HERE, "check_log_secrets.py"), root, HERE],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        found = [line for line in r.stdout.splitlines() if line.startswith("secret in a log: ")]
        for name, (label, _) in planted.items():
            with self.subTest(search=name):
                self.assertTrue(any(line.endswith(name + ": " + label) or ("/logs/%s: " % name in line and label in line)
                                    for line in found), r.stdout)
        self.assertFalse([line for line in found if "harmless" in line], r.stdout)
        self.assertEqual(len(found), len(planted), r.stdout)


if __name__ == "__main__":
    unittest.main()
