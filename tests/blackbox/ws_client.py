"""WebSocket clients for black-box tests of the daemon's WebSocket API.

The client library is Debian's python3-websockets (ctest runs the black-box
tests under the system interpreter, which sees it).

    async with connect(daemon, source="app") as ws:
        reply = await request(ws, "query", "registered-devices")
        beat = await next_event(ws, "heartbeat")

raw_upgrade() sends a hand-made upgrade request on a plain socket and returns
the parsed HTTP response (http_wire.Response), for the upgrade guard.
"""

import asyncio
import os
import base64
import json
import socket

import websockets

import http_wire

REPLY_TIMEOUT = 15.0


def connect(daemon, source=None, headers=None, **kwargs):
    """A websockets client connection to the daemon; source sets "x-source"."""
    extra = dict(headers or {})
    if source is not None:
        extra["x-source"] = source
    kwargs.setdefault("open_timeout", 10)
    kwargs.setdefault("max_size", None)
    return websockets.connect("ws://127.0.0.1:%d" % daemon.ws_port, extra_headers=extra, **kwargs)


def envelope(type_, name, data=None):
    return json.dumps({"type": type_, "name": name, "data": [] if data is None else data})


async def receive(ws, timeout=REPLY_TIMEOUT):
    """The next message, decoded."""
    return json.loads(await asyncio.wait_for(ws.recv(), timeout))


async def next_reply(ws, timeout=REPLY_TIMEOUT):
    """The next message that is not a pushed event."""
    while True:
        message = await receive(ws, timeout)
        if message.get("type") != "event":
            return message


async def request(ws, type_, name, data=None, timeout=REPLY_TIMEOUT):
    await ws.send(envelope(type_, name, data))
    return await next_reply(ws, timeout)


async def next_event(ws, name, timeout=REPLY_TIMEOUT):
    """The next pushed event of that name (other messages are skipped)."""
    loop = asyncio.get_running_loop()
    deadline = loop.time() + timeout
    while True:
        remaining = deadline - loop.time()
        if remaining <= 0:
            raise asyncio.TimeoutError("no %r event within %.0f s" % (name, timeout))
        message = await receive(ws, remaining)
        if message.get("type") == "event" and message.get("name") == name:
            return message


def upgrade_request(port, host=http_wire.DEFAULT, origin=None, source=None, version="HTTP/1.1", extra=()):
    """The bytes of a WebSocket upgrade request; extra: further header lines."""
    lines = ["GET / %s" % version]
    if host is http_wire.DEFAULT:
        host = "127.0.0.1:%d" % port
    if host is not None:
        lines.append("Host: %s" % host)
    lines += ["Upgrade: websocket", "Connection: Upgrade",
              "Sec-WebSocket-Key: %s" % base64.b64encode(os.urandom(16)).decode(),
              "Sec-WebSocket-Version: 13"]
    if origin is not None:
        lines.append("Origin: %s" % origin)
    if source is not None:
        lines.append("x-source: %s" % source)
    lines += list(extra)
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


def raw_upgrade(port, **kwargs):
    """Sends an upgrade request and returns the response head (and body, when
    the server closes after it)."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(upgrade_request(port, **kwargs))
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        head, _, rest = data.partition(b"\r\n\r\n")
        if not head.startswith(b"HTTP/1.1 101"):
            try:
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    rest += chunk
            except (ConnectionResetError, socket.timeout):
                pass
        return http_wire.parse(head + b"\r\n\r\n" + rest)


def masked_frame(payload, opcode=0x1):
    """One client frame (FIN set, masked), as RFC 6455 asks of clients."""
    mask = os.urandom(4)
    header = bytes([0x80 | opcode])
    n = len(payload)
    if n < 126:
        header += bytes([0x80 | n])
    elif n < 65536:
        header += bytes([0x80 | 126]) + n.to_bytes(2, "big")
    else:
        header += bytes([0x80 | 127]) + n.to_bytes(8, "big")
    return header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


def raw_connection(port, source=None, timeout=30):
    """A plain socket past a successful upgrade (101), for hand-made frames."""
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    s.sendall(upgrade_request(port, source=source))
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = s.recv(1)
        if not chunk:
            break
        head += chunk
    if not head.startswith(b"HTTP/1.1 101"):
        s.close()
        raise ConnectionError("upgrade refused: %r" % head[:80])
    return s


def frame_header(length, opcode=0x1, fin=True):
    """The head of a client frame of `length` payload bytes with the all-zero
    mask, so the payload can be sent as it is (no masking work for large ones)."""
    header = bytes([(0x80 if fin else 0) | opcode])
    if length < 126:
        header += bytes([0x80 | length])
    elif length < 65536:
        header += bytes([0x80 | 126]) + length.to_bytes(2, "big")
    else:
        header += bytes([0x80 | 127]) + length.to_bytes(8, "big")
    return header + b"\x00\x00\x00\x00"


def close_code(s, timeout=30):
    """The close code of the server's close frame on a raw connection, past
    any other frames before it; None when none came within `timeout`."""
    s.settimeout(timeout)
    data = b""
    while True:
        # Frames from the server are not masked.
        at = 0
        while at + 2 <= len(data):
            opcode, length = data[at] & 0x0F, data[at + 1] & 0x7F
            head = 2
            if length == 126:
                head, length = 4, int.from_bytes(data[at + 2:at + 4], "big")
            elif length == 127:
                head, length = 10, int.from_bytes(data[at + 2:at + 10], "big")
            if at + head + length > len(data):
                break
            if opcode == 0x8:
                return int.from_bytes(data[at + head:at + head + 2], "big") if length >= 2 else None
            at += head + length
        try:
            chunk = s.recv(65536)
        except (ConnectionResetError, socket.timeout):
            return None
        if not chunk:
            return None
        data += chunk
