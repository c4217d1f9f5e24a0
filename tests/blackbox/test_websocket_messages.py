"""Requests and replies over a real WebSocket connection: the envelope's error
replies, replies in request order, binary, non-UTF-8 and too-deep messages,
registration and a command for a node the daemon does not know."""

import json
import unittest

import ws_client
from daemon import SharedDaemon

NO_HANDLER = "No handler for message type and name"


class MessagesTest(SharedDaemon, unittest.IsolatedAsyncioTestCase):
    async def test_envelope_errors(self):
        missing_type = ["Missing 'type' field or not a string"]
        missing_name = ["Missing 'name' field or not a string"]
        missing_data = ["Missing 'data' field or not an array"]
        cases = [
            ('{"type":1,"name":"x","data":[]}', "invalid_format", missing_type),
            ("{}", "invalid_format", missing_type),
            ("[1,2]", "invalid_format", missing_type),
            ("5", "invalid_format", missing_type),
            ('{"type":"command","data":[]}', "invalid_format", missing_name),
            ('{"type":"command","name":"onoff-on"}', "invalid_format", missing_data),
            ('{"type":"command","name":"onoff-on","data":{}}', "invalid_format", missing_data),
        ]
        async with ws_client.connect(self.daemon, source="envelope") as ws:
            for text, name, data in cases:
                with self.subTest(text=text):
                    await ws.send(text)
                    reply = await ws_client.next_reply(ws)
                    self.assertEqual(reply, {"type": "error", "name": name, "data": data})
            for text in ("hello", '{"type":"query", /* note */ "name":"x","data":[]}'):
                with self.subTest(text=text):
                    await ws.send(text)
                    reply = await ws_client.next_reply(ws)
                    self.assertEqual(reply["name"], "json_parse_error")
                    self.assertIn("parse error", reply["data"][0])
            for type_, name in (("query", "nothing"), ("response", "x"), ("Query", "device-status")):
                with self.subTest(type=type_, name=name):
                    reply = await ws_client.request(ws, type_, name)
                    self.assertEqual(reply, {"type": "error", "name": "not_implemented", "data": [
                        {"message": NO_HANDLER, "received_type": type_, "received_name": name}]})

    async def test_replies_come_in_request_order(self):
        async with ws_client.connect(self.daemon, source="order") as ws:
            await ws.send(ws_client.envelope("query", "registered-devices"))
            await ws.send(ws_client.envelope("query", "nothing"))
            await ws.send(ws_client.envelope("command", "onoff-on", [{"nodeId": 77}]))
            names = [(await ws_client.next_reply(ws))["name"] for _ in range(3)]
            self.assertEqual(names, ["registered-devices", "not_implemented", "invalid_format"])

    async def test_binary_bad_utf8_and_deep_messages_keep_the_connection(self):
        async with ws_client.connect(self.daemon, source="odd") as ws:
            await ws.send(ws_client.envelope("query", "registered-devices").encode())
            self.assertEqual((await ws_client.next_reply(ws))["name"], "registered-devices")

            await ws.send(b'{"type":"query","name":"x\xff\xfe","data":[]}')
            reply = await ws_client.next_reply(ws)
            self.assertEqual(reply["name"], "json_parse_error")
            self.assertIn("\ufffd", reply["data"][0])

            await ws.send("[" * 100000 + "]" * 100000)
            reply = await ws_client.next_reply(ws)
            self.assertEqual(reply["name"], "json_parse_error")
            self.assertIn("nested deeper than 64", reply["data"][0])

            deep = {"type": "query", "name": "device-status", "data": [{"nodeId": 1, "x": json.loads("[" * 70 + "]" * 70)}]}
            await ws.send(json.dumps(deep))
            self.assertEqual((await ws_client.next_reply(ws))["name"], "json_parse_error")

            # Still open and answering.
            self.assertEqual((await ws_client.request(ws, "query", "registered-devices"))["name"], "registered-devices")

    async def test_registration_is_listed(self):
        async with ws_client.connect(self.daemon, source="reg-app") as ws:
            reply = await ws_client.request(ws, "command", "register-devices", [{"nodeIds": [41, "42abc"]}])
            self.assertEqual(reply["type"], "response", reply)
            self.assertEqual(reply["name"], "register-devices")
            self.assertEqual(reply["data"][0]["app"], "reg-app")
            self.assertEqual(reply["data"][0]["result"]["nodeIds"], [41, 42])

            listed = await ws_client.request(ws, "query", "registered-devices")
            self.assertEqual(listed["data"][0]["app"], "reg-app")
            self.assertEqual(listed["data"][0]["count"], 2)
            self.assertEqual([d["nodeId"] for d in listed["data"][0]["devices"]], [41, 42])
            self.assertEqual(listed["data"][0]["devices"][0]["endpoints"], [])
            self.assertEqual(listed["data"][0]["devices"][0]["state"], "offline")

            reply = await ws_client.request(ws, "command", "unregister-devices", [{"nodeIds": [41]}])
            self.assertEqual(reply["name"], "unregister-devices")
            listed = await ws_client.request(ws, "query", "registered-devices")
            self.assertEqual([d["nodeId"] for d in listed["data"][0]["devices"]], [42])

    async def test_registration_errors(self):
        async with ws_client.connect(self.daemon) as anonymous:
            for name, type_ in (("register-devices", "command"), ("unregister-devices", "command"), ("registered-devices", "query")):
                with self.subTest(name=name):
                    reply = await ws_client.request(anonymous, type_, name, [{"nodeIds": [1]}])
                    self.assertEqual(reply, {"type": "error", "name": "missing_header", "data": ["Missing x-source header"]})
        async with ws_client.connect(self.daemon, source="bad-lists") as ws:
            for data, text in (([{"nodeIds": []}], "No nodeIds provided"),
                               ([{"nodeIds": [1, -2]}], "Invalid nodeIds format in data"),
                               ([{"nodeIds": ["x"]}], "Invalid nodeIds format in data"),
                               ([], "Invalid nodeIds format in data"),
                               ([5], "Invalid nodeIds format in data")):
                with self.subTest(data=data):
                    reply = await ws_client.request(ws, "command", "register-devices", data)
                    self.assertEqual(reply, {"type": "error", "name": "invalid_format", "data": [text]})
            listed = await ws_client.request(ws, "query", "registered-devices")
            self.assertEqual(listed["data"][0]["count"], 0)

    async def test_commands(self):
        async with ws_client.connect(self.daemon, source="commands") as ws:
            reply = await ws_client.request(ws, "command", "onoff-toggle", [{"nodeId": 424242, "endpointId": 1}])
            self.assertEqual(reply, {"type": "response", "name": "onoff-toggle", "data": [
                {"nodeId": 424242, "endpointId": 1, "command": "toggle", "success": False, "error": "Command failed"}]})
            reply = await ws_client.request(ws, "command", "levelcontrol-move-to-level",
                                            [{"nodeId": "424242", "endpointId": 1, "level": 254}])
            self.assertEqual(reply["data"][0], {"nodeId": 424242, "endpointId": 1, "command": "move-to-level", "level": 254,
                                                "transitionTime": 0, "success": False, "error": "Command failed"})
            bad_level = ["Invalid parameters for level control"]
            bad_ids = ["Invalid nodeId or endpointId format"]
            cases = [
                ("onoff-on", {"nodeId": 1}, bad_ids),
                ("onoff-off", {"nodeId": 1, "endpointId": 65536}, bad_ids),
                ("onoff-off", {"nodeId": 1, "endpointId": "-1"}, bad_ids),
                ("onoff-off", {"nodeId": 1.5, "endpointId": 1}, bad_ids),
                ("levelcontrol-move-to-level", {"nodeId": 1, "endpointId": 1, "level": 255}, bad_level),
                ("levelcontrol-move-to-level", {"nodeId": 1, "endpointId": 1, "level": "300"}, bad_level),
                ("levelcontrol-move-to-level-with-on-off", {"nodeId": 1, "endpointId": 1, "level": 3,
                                                            "transitionTime": 65536}, bad_level),
            ]
            for name, data, error in cases:
                with self.subTest(name=name, data=data):
                    reply = await ws_client.request(ws, "command", name, [data])
                    self.assertEqual(reply, {"type": "error", "name": "invalid_format", "data": error})

    async def test_device_queries(self):
        async with ws_client.connect(self.daemon, source="queries") as ws:
            for data in ([], [5], [{"nodeId": True}], [{"other": 1}]):
                with self.subTest(data=data):
                    reply = await ws_client.request(ws, "query", "device-status", data)
                    self.assertEqual(reply, {"type": "error", "name": "invalid_format", "data": ["Invalid nodeId format in data"]})
            reply = await ws_client.request(ws, "event", "controller-certificates")
            self.assertEqual(reply["name"], "controller-certificates")
            self.assertEqual(reply["data"][0]["x_source"], "queries")
        async with ws_client.connect(self.daemon) as anonymous:
            reply = await ws_client.request(anonymous, "event", "controller-certificates")
            self.assertNotIn("x_source", reply["data"][0])


if __name__ == "__main__":
    unittest.main()
