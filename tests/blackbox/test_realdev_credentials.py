"""The fabric's credentials carried through an initialisation and back, with
a matter.js light paired on them: exported from the daemon, the fabric
replaced by a fresh one (the daemon ends itself and is started again, as its
service manager would), then the export imported (again ending and starting
it). Afterwards the light is controlled as before, without pairing anew."""

import unittest

import realdev

LIGHT = 51
CREDENTIALS = "/api/v1/fabric/credentials"
INITIALIZE = "/api/v1/fabric/initialize"
EXIT_TIMEOUT = 10.0


class CredentialsTest(realdev.RealDeviceSuite):
    devices = {"light": "light"}
    app = "realdev-credentials"

    def restart_after(self, status, body):
        """The daemon ended itself with 0 after answering 202: start it as its service manager would."""
        self.assertEqual((status, body), (202, {"action": "restart"}))
        self.assertEqual(self.daemon.wait_exit(EXIT_TIMEOUT), 0)
        self.daemon.start()
        self.daemon.wait_listening()
        self.daemon.wait_for_log("matter", "MatterCommissioner initialized successfully")

    def identity(self):
        status, body = self.http("GET", "/api/v1/fabric/status")
        self.assertEqual(status, 200, body)
        return body["identity"]

    def switch(self, route, expected):
        light = self.device("light")
        mark = light.mark()
        status, body = self.http("POST", "/api/v1/onoff/" + route, {"nodeId": LIGHT})
        self.assertEqual((status, body.get("status") if isinstance(body, dict) else body), (200, "ok"), (route, body))
        light.wait_change("onOff", "onOff", expected, since=mark)

    def test_initialise_then_import_keeps_the_paired_light(self):
        self.commission("light", LIGHT)
        self.wait_online(LIGHT)
        self.switch("on", True)

        status, envelope = self.http("GET", CREDENTIALS)
        self.assertEqual(status, 200)
        ours = self.identity()

        # A fresh fabric: the light does not know it.
        self.restart_after(*self.http("POST", INITIALIZE, {"force": True}))
        self.assertNotEqual(self.identity()["compressedFabricId"], ours["compressedFabricId"])

        # The exported fabric back: the light is ours again, as paired before.
        self.restart_after(*self.http("PUT", CREDENTIALS, envelope))
        self.assertEqual(self.identity(), ours)
        # Registrations live as long as the process: the application registers again, as after any restart.
        status, body = self.register([LIGHT])
        self.assertEqual(status, 200, body)
        self.wait_online(LIGHT, timeout=60)
        self.switch("off", False)
        self.switch("toggle", True)


if __name__ == "__main__":
    unittest.main()
