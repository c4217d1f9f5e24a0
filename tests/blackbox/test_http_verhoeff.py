"""POST /api/v1/verhoeff/generate and /verify with their error table."""

import unittest

import http_wire
from daemon import SharedDaemon


class VerhoeffRoutesTest(SharedDaemon, unittest.TestCase):
    def post(self, route, body):
        return http_wire.request(self.daemon.http_port, "POST", "/api/v1/verhoeff/" + route, body=body)

    def test_generate_and_verify(self):
        r = self.post("generate", {"number": "236"})
        self.assertEqual(r.status, 200)
        self.assertEqual(r.body, b'{"checkDigit":"3","number":"236","result":"2363","status":"ok"}')
        self.assertEqual(self.post("generate", {"number": "0023"}).json()["result"][:4], "0023")
        self.assertEqual(self.post("verify", {"number": "2363"}).body, b'{"number":"2363","status":"ok","valid":true}')
        self.assertEqual(self.post("verify", {"number": "2364"}).body, b'{"number":"2364","status":"ok","valid":false}')
        self.assertTrue(self.post("verify", {"number": "34970112332"}).json()["valid"])
        self.assertFalse(self.post("verify", {"number": "7"}).json()["valid"])

    def test_errors(self):
        missing = "Missing 'number' field or not a string"
        digits = "'number' field must contain only digits (0-9)"
        cases = [
            ({"number": 236}, "Invalid request", missing),
            ({}, "Invalid request", missing),
            ("[\"236\"]", "Invalid request", missing),
            ({"number": None}, "Invalid request", missing),
            ({"number": ""}, "Invalid request", "'number' field cannot be empty"),
            ({"number": "23 6"}, "Invalid request", digits),
            ({"number": "-236"}, "Invalid request", digits),
            ({"number": "23.6"}, "Invalid request", digits),
            ({"number": "２３６"}, "Invalid request", digits),
        ]
        for route in ("generate", "verify"):
            for body, error, message in cases:
                with self.subTest(route=route, body=body):
                    r = self.post(route, body)
                    self.assertEqual(r.status, 400)
                    self.assertEqual(r.json(), {"error": error, "message": message})
            for body in ("", "{number:1}", "[" * 65 + "]" * 65, '{"number":1e999}', '{"number":"1","x":-1E400}'):
                with self.subTest(route=route, body=body[:10]):
                    r = self.post(route, body)
                    self.assertEqual(r.status, 400)
                    self.assertEqual(r.json()["error"], "Invalid JSON")
                    self.assertIn("parse error", r.json()["message"])


if __name__ == "__main__":
    unittest.main()
