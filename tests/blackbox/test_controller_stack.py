"""The controller stack's fabric on disk, through the daemon: the first start on
an empty storage folder creates the certificate authority, the fabric and its
IPK; a second start keeps the same root with a new operational certificate.
The daemons run in a network namespace of their own, so their mDNS sockets and
Matter UDP port stay inside it."""

import os
import stat
import unittest

from daemon import Daemon, NetnsSandbox, read_store

STORE_NAME = "chip_tool_config.alpha.ini"
READY_LINE = "MatterCommissioner initialized successfully"


class ControllerStackOnDiskTest(unittest.TestCase):
    def run_once(self, sandbox, daemon, storage_dir):
        command = sandbox.exec_prefix() + daemon.command()
        daemon.command = lambda: command
        daemon.start()
        daemon.wait_for_log("matter", READY_LINE)
        store = os.path.join(storage_dir, "cred", STORE_NAME)
        entries = read_store(store)
        daemon.stop()
        return store, entries

    def test_first_start_creates_the_fabric_and_the_next_keeps_its_root(self):
        with NetnsSandbox() as sandbox, Daemon() as daemon:
            store, first = self.run_once(sandbox, daemon, daemon.storage_dir)
            for key in ["ExampleOpCredsCAKey0", "ExampleOpCredsICAKey0", "ExampleCARootCert0",
                        "ExampleCAIntermediateCert0", "f/1/r", "f/1/i", "f/1/n", "f/1/k/0", "g/fidx"]:
                self.assertIn(key, first)
            self.assertEqual(stat.S_IMODE(os.stat(store).st_mode), 0o600)
            self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(store)).st_mode), 0o700)
            matter_log = daemon.log("matter")
            self.assertIn("MatterCommissioner: Set default IPK for fabric index 1", matter_log)
            self.assertIn("MatterCommissioner: listen port: transport UDP: configured 0", matter_log)
            # The CA's private key travels in the store only, never in a log.
            for name in daemon.log_files():
                text = daemon.log(name[:-len(".log")]) if name.endswith(".log") else ""
                self.assertNotIn(first["ExampleOpCredsCAKey0"], text, name)

            self.assertEqual(daemon.log("chip"), "", "SDK lines stay out while chip logging is off")
            # A second daemon (own logs, SDK lines on) on the first one's storage folder.
            with Daemon({"matter": {"storageDirectory": {"folder": daemon.storage_dir}},
                         "log": {"chipLog": True}}) as again:
                _, second = self.run_once(sandbox, again, daemon.storage_dir)
                # The daemon's own hook writes them, not the SDK's default one on stderr.
                self.assertIn("[CTL] Matter transport listening on UDP port", again.log("chip"))
            for key in ["ExampleOpCredsCAKey0", "ExampleCARootCert0", "f/1/r", "f/1/k/0", "g/fidx"]:
                self.assertEqual(second[key], first[key], key)
            self.assertNotEqual(second["f/1/n"], first["f/1/n"])
            self.assertNotIn("f/2/n", second)


if __name__ == "__main__":
    unittest.main()
