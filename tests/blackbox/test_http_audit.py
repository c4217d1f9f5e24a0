"""The audit log as the daemon writes it: refused requests and every request to
a guarded route, with peer, uid, the query values that may be shown, quoting,
and the cap on refused-request lines."""

import os
import re
import unittest

import http_wire
from daemon import Daemon


def audit_lines(daemon):
    return [line for line in daemon.log("audit").splitlines() if " AUDIT " in line]


class AuditLogTest(unittest.TestCase):
    def test_refused_and_guarded_requests(self):
        with Daemon() as daemon:
            daemon.start()
            daemon.wait_listening()
            port = daemon.http_port
            uid = str(os.geteuid())

            http_wire.request(port, "GET", "/api/status?nodeId=5&pinCode=1234&x&&endpointId=2", host="h" * 90)
            http_wire.request(port, "POST", "/api/v1/verhoeff/verify", body="{}", content_type="text/\xe9plain")
            http_wire.request(port, "POST", "/api/config?force=true&secret=hunter2", body={"version": "1"})
            http_wire.request(port, "POST", '/api/config/"q\\', body={})   # guarded, no route: 404
            http_wire.request(port, "GET", "/api/config")                  # reads of /api/config are not guarded
            http_wire.request(port, "GET", "/api/status")                  # nothing sensitive
            daemon.wait_for_log("audit", "status=404")

            lines = audit_lines(daemon)
            self.assertEqual(len(lines), 4, "\n".join(lines))
            host, media, config, quoted = lines
            peer = r"peer=127\.0\.0\.1:\d+ uid=%s " % uid
            self.assertRegex(host, r"\[warning\] audit - AUDIT rejected " + peer +
                             r"method=GET path=\"/api/status\" query=\"nodeId=5,pinCode,x,endpointId=2\" status=421 "
                             r"reason=\"Host is not a loopback literal \('h{80}\.\.\.'\)\"$")
            self.assertRegex(media, r"\[warning\] audit - AUDIT rejected " + peer +
                             r"method=POST path=\"/api/v1/verhoeff/verify\" status=415 "
                             r"reason=\"Content-Type is not application/json \('text/\?plain'\)\"$")
            self.assertRegex(config, r"\[info\] audit - AUDIT served " + peer +
                             r"method=POST path=\"/api/config\" query=\"force=true,secret\" status=200$")
            self.assertRegex(quoted, r"\[info\] audit - AUDIT served " + peer +
                             r"method=POST path=\"/api/config/\\\"q\\\\\" status=404$")
            # The secrets' values are nowhere; timestamps and peer ports,
            # which may hold the same digits, are left out of the search.
            text = re.sub(r"^\S+Z |peer=\S+ ", "", daemon.log("audit"), flags=re.M)
            self.assertNotIn("1234", text)
            self.assertNotIn("hunter2", text)

    def test_refused_lines_are_capped_but_served_ones_are_not(self):
        with Daemon() as daemon:
            daemon.start()
            daemon.wait_listening()
            for i in range(25):
                http_wire.request(daemon.http_port, "GET", "/api/status?nodeId=%d" % i, host="evil.example")
            for i in range(25):
                r = http_wire.request(daemon.http_port, "POST", "/api/config?nodeId=%d" % i, body={})
                self.assertEqual(r.status, 200)
            daemon.wait_for_log("audit", 'query="nodeId=24" status=200')
            lines = audit_lines(daemon)
            refused = [line for line in lines if "AUDIT rejected" in line]
            served = [line for line in lines if "AUDIT served" in line]
            self.assertEqual(len(refused), 20)
            self.assertEqual([re.search(r"nodeId=(\d+)", line).group(1) for line in refused], [str(i) for i in range(20)])
            self.assertEqual(len(served), 25)
            # Every refusal still got its reply and its http log line.
            self.assertEqual(daemon.log("http").count("HTTP request rejected: Host is not a loopback literal"), 25)


if __name__ == "__main__":
    unittest.main()
