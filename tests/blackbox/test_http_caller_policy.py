"""The caller policy with real callers: client processes running as other
users reach a guarded route (POST /api/config) over IPv4 and over IPv6
through ::ffff:127.0.0.1, under "enforce", "audit" and "off"."""

import json
import os
import re
import shutil
import socket
import subprocess
import unittest

import http_wire
from daemon import Daemon

NOBODY = 65534
FOREIGN = 4242      # becomes the user "tavru-late" during the test
OTHER = 4243        # never has an account
LATE_USER = "tavru-late"

def require_root_and_mount_namespaces(test):
    if os.geteuid() != 0:
        test.skipTest("needs root: clients are run as other users")
    probe = subprocess.run(["unshare", "-m", "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        test.skipTest("mount namespaces are not allowed here: " + probe.stderr.strip())


def call_as(uid, port, method="POST", target="/api/config", body='{"probe":1}', ipv6=False):
    """[status, body] of one request made by a forked child that switched to uid
    (and gid uid, no supplementary groups) before connecting."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            os.close(read_end)
            os.setgroups([])
            os.setresgid(uid, uid, uid)
            os.setresuid(uid, uid, uid)
            if ipv6:
                r = http_wire.request(port, method, target, body=body, family=socket.AF_INET6, address="::ffff:127.0.0.1")
            else:
                r = http_wire.request(port, method, target, body=body)
            os.write(write_end, json.dumps([r.status, r.body.decode()] if r else None).encode())
            code = 0
        except BaseException as e:  # reported through the exit status and the pipe
            os.write(write_end, json.dumps({"error": repr(e)}).encode())
        finally:
            os._exit(code)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as f:
        output = f.read()
    _, status = os.waitpid(pid, 0)
    result = json.loads(output.decode() or "null")
    if status != 0:
        raise AssertionError("client as uid %d failed: %r" % (uid, result))
    return result


ALLOWED = 200
FOREIGN_REFUSAL = [403, '{"error":"CALLER_NOT_ALLOWED","message":"Caller is not allowed to use this route"}']


class EnforceTest(unittest.TestCase):
    """A daemon running as nobody with a private /etc/passwd that the test can
    add a user to while it runs."""

    def setUp(self):
        require_root_and_mount_namespaces(self)
        self.daemon = Daemon({"api": {"callerPolicy": {"mode": "enforce", "allowedUsers": [LATE_USER]}}})
        self.addCleanup(self.daemon.close)
        self.passwd = os.path.join(self.daemon.dir, "passwd")
        shutil.copyfile("/etc/passwd", self.passwd)
        os.chmod(self.passwd, 0o644)
        for root, dirs, files in os.walk(self.daemon.dir):
            for name in dirs + files:
                os.chown(os.path.join(root, name), NOBODY, NOBODY)
        os.chown(self.daemon.dir, NOBODY, NOBODY)
        inner = ('mount --bind "$0" /etc/passwd && exec setpriv --reuid=%d --regid=%d --clear-groups "$@"' % (NOBODY, NOBODY))
        command = ["unshare", "-m", "--propagation", "private", "sh", "-c", inner, self.passwd] + self.daemon.command()
        self.daemon.command = lambda: command
        self.daemon.start()
        self.daemon.wait_listening()
        self.port = self.daemon.http_port

    def test_callers_by_user(self):
        audit = self.daemon.wait_for_log("audit", "Caller policy: mode enforce (requested enforce)")
        self.assertIn("allowed user '%s' does not exist yet" % LATE_USER, audit)
        self.assertIn("allowed: root, uid %d of this process, and by name [%s, nobody]" % (NOBODY, LATE_USER), audit)

        self.assertEqual(call_as(0, self.port)[0], ALLOWED)
        self.assertEqual(call_as(NOBODY, self.port)[0], ALLOWED)  # the daemon's own user
        self.assertEqual(call_as(FOREIGN, self.port), FOREIGN_REFUSAL)
        self.assertEqual(call_as(FOREIGN, self.port, ipv6=True), FOREIGN_REFUSAL)
        self.assertEqual(call_as(0, self.port, ipv6=True)[0], ALLOWED)
        # Reads of the configuration are not guarded.
        self.assertEqual(call_as(FOREIGN, self.port, method="GET", body=None)[0], ALLOWED)

        # The configured user comes into existence: allowed from the next request on.
        with open(self.passwd, "a", encoding="utf-8") as f:
            f.write("%s:x:%d:%d::/nonexistent:/usr/sbin/nologin\n" % (LATE_USER, FOREIGN, FOREIGN))
        self.assertEqual(call_as(FOREIGN, self.port)[0], ALLOWED)
        self.assertEqual(call_as(FOREIGN, self.port, ipv6=True)[0], ALLOWED)
        self.assertEqual(call_as(OTHER, self.port, ipv6=True), FOREIGN_REFUSAL)

        text = self.daemon.wait_for_log("audit", "uid=%d" % OTHER)
        lines = [line for line in text.splitlines() if " AUDIT " in line and 'path="/api/config"' in line]
        refused = [line for line in lines if "AUDIT rejected" in line]
        self.assertEqual(len(refused), 3, "\n".join(lines))
        self.assertRegex(refused[0], r"\[warning\] audit - AUDIT rejected peer=127\.0\.0\.1:\d+ uid=%d method=POST "
                                     r"path=\"/api/config\" status=403 reason=\"caller uid %d is not allowed\"$" % (FOREIGN, FOREIGN))
        served = [line for line in lines if "AUDIT served" in line and "method=POST" in line]
        self.assertEqual([re.search(r"uid=(\d+)", line).group(1) for line in served],
                         ["0", str(NOBODY), "0", str(FOREIGN), str(FOREIGN)])
        http_log = self.daemon.log("http")
        self.assertIn("HTTP request rejected: caller uid %d is not allowed for POST /api/config" % FOREIGN, http_log)


class AuditAndOffTest(unittest.TestCase):
    def run_mode(self, mode):
        daemon = Daemon({"api": {"callerPolicy": {"mode": mode}}})
        self.addCleanup(daemon.close)
        daemon.start()
        daemon.wait_listening()
        return daemon

    def test_audit_serves_and_records_would_be_refusals(self):
        require_root_and_mount_namespaces(self)
        daemon = self.run_mode("audit")
        self.assertEqual(call_as(OTHER, daemon.http_port)[0], ALLOWED)
        self.assertEqual(call_as(OTHER, daemon.http_port, ipv6=True)[0], ALLOWED)
        text = daemon.wait_for_log("audit", "AUDIT served")
        line = next(l for l in text.splitlines() if "AUDIT served" in l)
        self.assertRegex(line, r"\[warning\] audit - AUDIT served peer=127\.0\.0\.1:\d+ uid=%d method=POST path=\"/api/config\" "
                               r"status=200 reason=\"caller uid %d is not allowed \(audit mode, allowed\)\"$" % (OTHER, OTHER))
        self.assertIn("Caller policy: mode audit (requested audit)", text)

    def test_off_serves_everyone_and_still_audits_guarded_routes(self):
        require_root_and_mount_namespaces(self)
        daemon = self.run_mode("OFF")
        self.assertEqual(call_as(OTHER, daemon.http_port)[0], ALLOWED)
        text = daemon.wait_for_log("audit", "AUDIT served")
        line = next(l for l in text.splitlines() if "AUDIT served" in l)
        self.assertRegex(line, r"\[info\] audit - AUDIT served peer=127\.0\.0\.1:\d+ uid=%d method=POST path=\"/api/config\" "
                               r"status=200$" % OTHER)


if __name__ == "__main__":
    unittest.main()
