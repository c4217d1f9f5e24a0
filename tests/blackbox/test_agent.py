"""The Matter agent in the running daemon: its start-up lines, in order, and
the shutdown order when the daemon cannot serve (its HTTP port is taken, so
the servers end and the Matter side is torn down before the process exits)."""

import socket
import unittest

from daemon import Daemon

START_LINES = [
    "MatterAgent: Creating instance",
    "MatterAgent: ConfigManager set",
    "MatterAgent: Initializing",
    "MatterAgent: Setting Matter storage directory to: ",
    "MatterAgent: Setting chip log to: disabled",
    "MatterAgent: Controller fabric 0x0000000000000001, index 1",
    "MatterAgent: AttributeReader initialized",
    "MatterAgent: MatterCommandSender initialized",
    "MatterAgent: MatterDeviceReader initialized",
    "MatterAgent: Starting event dispatcher",
    "MatterAgent: StartMdnsMonitor() called",
    "MatterAgent: Got CompressedFabricId: 0x",
    "MatterAgent: Initialization complete",
]

SHUTDOWN_LINES = [
    "MatterAgent: Shutting down",
    "MatterAgent: Stopping event dispatcher",
    "MatterAgent: Event dispatcher stopped",
    "MatterCommissioner shutdown complete",
    "MatterAgent: Instance destroyed",
]


def assert_in_order(test, text, lines):
    at = 0
    for line in lines:
        found = text.find(line, at)
        test.assertGreaterEqual(found, 0, "missing or out of order: %r" % line)
        at = found + len(line)


class AgentLifecycleTest(unittest.TestCase):
    def test_start_up_lines_and_the_shutdown_order(self):
        with Daemon() as d:
            blocker = socket.socket()
            blocker.bind(("127.0.0.1", d.http_port))
            blocker.listen()
            try:
                d.start()
                code = d.wait_exit()
            finally:
                blocker.close()
            self.assertEqual(code, 1, d.stdout() + d.stderr())
            matter = d.log("matter")
            assert_in_order(self, matter, START_LINES + SHUTDOWN_LINES)
            # The storage directory is tested and announced once, not by every caller.
            self.assertEqual(d.stdout().count("Using Matter storage directory: "), 1, d.stdout())
            general = d.log("general")
            self.assertIn("Shutting down Matter SDK", general)
            self.assertNotIn("Failed to stop Matter SDK event loop task", general)
            self.assertNotIn("Aborted", d.stderr())


if __name__ == "__main__":
    unittest.main()
