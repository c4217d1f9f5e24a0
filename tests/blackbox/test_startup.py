"""Start-up and shutdown of the built daemon: command line, configuration file,
log folder, ports and signals."""

import json
import os
import re
import signal
import socket
import stat
import time
import unittest

from daemon import Daemon, NetnsSandbox, can_connect

NAMED_LOGS = ["websocket", "http", "matter", "general", "chip", "mdns", "commission-flow",
              "device-type-detector", "subscription", "audit"]
LINE = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z \[(\w+)\] ([\w-]+) - (.*)$")


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class StartupEndsTest(unittest.TestCase):
    """Cases in which start-up ends by itself, with their exit code and lines."""

    def test_start_up_failures(self):
        def missing_file(d):
            return ["--config", os.path.join(d.dir, "absent.json")]

        def broken_file(d):
            write(d.config_path, '{"https": {"port": 1}')
            return ["-c", d.config_path]

        def log_folder_blocked(d):
            write(os.path.join(d.dir, "plain-file"), "x")
            d.config["log"]["folder"] = os.path.join(d.dir, "plain-file", "logs")
            write(d.config_path, json.dumps(d.config))
            return ["-c", d.config_path]

        def storage_blocked(d):
            write(os.path.join(d.dir, "plain-file"), "x")
            d.config["matter"]["storageDirectory"]["folder"] = os.path.join(d.dir, "plain-file", "store")
            write(d.config_path, json.dumps(d.config))
            return ["-c", d.config_path]

        def http_port_taken(d):
            return ["-c", d.config_path]

        cases = [
            # name, arguments, console fragments, log fragments (file, text), log folder made,
            # standard-error fragments (the reason for the exit, and where the logs are)
            ("missing file", missing_file,
             ["Could not open config file: ", "absent.json. Exiting.", "Failed to read config file: "], [], False,
             ["Failed to read config file: %(dir)s/absent.json. Exiting."]),
            ("unparsable file", broken_file,
             ["Error parsing JSON config file: ", "Failed to read config file: %(config)s. Exiting."], [], False,
             ["Failed to read config file: %(config)s. Exiting."]),
            ("log folder cannot be created", log_folder_blocked,
             ["Failed to set up the log files in %(dir)s/plain-file/logs: "], [], False,
             ["Failed to set up the log files in %(dir)s/plain-file/logs: "]),
            ("storage directory unusable", storage_blocked, [],
             [("general", "No usable Matter storage directory")], True,
             ["No usable Matter storage directory", "See the logs in %(logs)s"]),
            ("HTTP port already taken", http_port_taken, [],
             [("http", "Error binding to 127.0.0.1:%(http)d: Address already in use"),
              ("error", "Error binding to 127.0.0.1:%(http)d"),
              ("matter", "MatterAgent: Instance destroyed")], True,
             ["Error binding to 127.0.0.1:%(http)d: Address already in use",
              "HTTP server is not accepting connections on 127.0.0.1:%(http)d", "See the logs in %(logs)s"]),
        ]
        for name, make_args, console, logs, log_folder_made, stderr in cases:
            with self.subTest(name), Daemon() as d:
                d.args = make_args(d)
                blocker = None
                if name == "HTTP port already taken":
                    blocker = socket.socket()
                    blocker.bind(("127.0.0.1", d.http_port))
                    blocker.listen()
                try:
                    d.start()
                    code = d.wait_exit()
                finally:
                    if blocker:
                        blocker.close()
                values = {"config": d.config_path, "dir": d.dir, "http": d.http_port, "logs": d.log_dir}
                self.assertEqual(code, 1, d.stdout() + d.stderr())
                for fragment in console:
                    self.assertIn(fragment % values, d.stdout())
                for log_name, fragment in logs:
                    self.assertIn(fragment % values, d.log(log_name))
                for fragment in stderr:
                    self.assertIn(fragment % values, d.stderr())
                self.assertEqual(os.path.isdir(d.log_dir), log_folder_made)


class StartupServesTest(unittest.TestCase):
    """Cases in which the daemon starts and serves on its configured ports."""

    def test_command_lines_that_start(self):
        def two_configs(d):
            first = os.path.join(d.dir, "first.json")
            write(first, "not json")  # never read: the last -c wins
            return ["-c", first, "-c", d.config_path]

        cases = [
            ("-c", lambda d: ["-c", d.config_path], ""),
            ("--config", lambda d: ["--config", d.config_path], ""),
            ("--config=", lambda d: ["--config=" + d.config_path], ""),
            ("unknown option", lambda d: ["-x", "-c", d.config_path, "stray"], "invalid option"),
            ("-c twice", two_configs, ""),
        ]
        for name, make_args, stderr_fragment in cases:
            with self.subTest(name), Daemon() as d:
                d.args = make_args(d)
                d.start()
                d.wait_listening()
                self.assertIn("Configuration loaded from: " + d.config_path, d.log("general"))
                self.assertIn(stderr_fragment, d.stderr())
                self.assertEqual(d.stop(), -signal.SIGTERM)

    def test_logs_after_start(self):
        with Daemon({"log": {"level": "warn"}}) as d:
            d.start()
            d.wait_listening()
            files = d.log_files()
            for name in NAMED_LOGS + ["error"]:
                self.assertIn(name + ".log", files)
            general = d.log("general")
            # At "warn" the info start-up lines stay out of general.log ...
            self.assertNotIn("Tavru Matter Controller starting up", general)
            d.stop()
        with Daemon() as d:
            d.start()
            d.wait_listening()
            general = d.wait_for_log("general", "Starting I/O service with 4 threads")
            for line in general.splitlines():
                self.assertRegex(line, LINE)
            for fragment in ["Tavru Matter Controller starting up - Log level: debug, Log folder: " + d.log_dir,
                             "SDK patches: 1d02b3ae6a65a7c7",
                             "HTTP server port set to: %d" % d.http_port,
                             "Starting WebSocket server on port %d" % d.ws_port]:
                self.assertIn(fragment, general)
            self.assertIn("Using Matter storage directory: " + d.storage_dir + "/cred", d.stdout())
            mode = stat.S_IMODE(os.stat(d.storage_dir + "/cred").st_mode)
            self.assertEqual(mode, 0o700)
            d.stop()

    def test_sigterm_ends_at_once(self):
        with Daemon() as d:
            d.start()
            d.wait_listening()
            with socket.create_connection(("127.0.0.1", d.ws_port)):  # a held connection does not delay the end
                started = time.monotonic()
                code = d.stop(timeout=5)
            self.assertEqual(code, -signal.SIGTERM)
            self.assertLess(time.monotonic() - started, 2.0)
            self.assertFalse(can_connect(d.http_port))

    def test_no_option_runs_on_defaults(self):
        """The README's run command: no option, every default, ports 18510 and 18520.
        An empty -c path counts as no option."""
        for args in ([], ["-c", ""]):
            with self.subTest(args=args), NetnsSandbox() as ns, Daemon(args=args) as d:
                private_tmp = os.path.join(d.dir, "private-tmp")
                ns.run_daemon(d, private_tmp)
                d.wait_listening(ports=[18510, 18520])
                logs = os.path.join(d.dir, "logs")  # "./logs" in the working directory
                general = d.log("general", logs)
                self.assertIn("Configuration loaded from: \n", general)
                self.assertIn("Log folder: ./logs", general)
                cred = os.path.join(private_tmp, "tavru-matter-controller", "cred")
                self.assertTrue(os.path.isdir(cred))
                self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(cred)).st_mode), 0o700)
                self.assertEqual(d.stop(), -signal.SIGTERM)

if __name__ == "__main__":
    unittest.main()
