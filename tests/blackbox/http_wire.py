"""Raw HTTP/1.x exchanges with the daemon over loopback, for tests that need
exact control of the request bytes (Host forms, missing fields, oversized
headers) and see exactly what comes back, including nothing at all."""

import json
import socket

DEFAULT = object()


class Response:
    def __init__(self, status, reason, headers, body):
        self.status = status
        self.reason = reason
        self.headers = headers  # lower-case name -> value (last one wins)
        self.body = body        # bytes

    def text(self):
        return self.body.decode("utf-8", errors="replace")

    def json(self):
        return json.loads(self.body.decode("utf-8"))

    def __repr__(self):
        return "Response(%d, %r, %r)" % (self.status, self.headers, self.body[:200])


def exchange(port, data, host="127.0.0.1", family=socket.AF_INET, timeout=10.0):
    """Sends data on a fresh connection and returns every byte received until
    the server closes (b"" when it closed or reset without a reply)."""
    with socket.socket(family, socket.SOCK_STREAM) as s:
        s.settimeout(timeout)
        s.connect((host, port))
        try:
            s.sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            pass
        chunks = []
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                chunks.append(chunk)
        except ConnectionResetError:
            pass
        return b"".join(chunks)


def parse(raw):
    """The first response in raw (None for b""); any bytes after its body are
    kept in the attribute `rest`."""
    if not raw:
        return None
    head, sep, rest = raw.partition(b"\r\n\r\n")
    if not sep:
        raise AssertionError("incomplete response: %r" % raw[:200])
    lines = head.decode("latin-1").split("\r\n")
    version, status, reason = (lines[0].split(" ", 2) + [""])[:3]
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", len(rest)))
    response = Response(int(status), reason, headers, rest[:length])
    response.version = version
    response.rest = rest[length:]
    return response


def build(method, target, body=None, headers=None, host=DEFAULT, port=None, content_type=DEFAULT, version="HTTP/1.1"):
    """Request bytes. host/content_type: DEFAULT gives "127.0.0.1:<port>" and,
    for a body, "application/json"; None leaves the field out."""
    if isinstance(body, (dict, list)):
        body = json.dumps(body)
    if isinstance(body, str):
        body = body.encode("utf-8")
    fields = []
    if host is DEFAULT:
        host = "127.0.0.1:%d" % port
    if host is not None:
        fields.append(("Host", host))
    if content_type is DEFAULT:
        content_type = "application/json" if body is not None else None
    if content_type is not None:
        fields.append(("Content-Type", content_type))
    for name, value in (headers or {}).items():
        fields.append((name, value))
    if body is not None:
        fields.append(("Content-Length", str(len(body))))
    head = "%s %s %s\r\n" % (method, target, version)
    head += "".join("%s: %s\r\n" % (n, v) for n, v in fields) + "\r\n"
    return head.encode("latin-1") + (body or b"")


def request(port, method, target, body=None, **kwargs):
    """One request on its own connection; the parsed response, or None when the
    connection closed without one."""
    family = kwargs.pop("family", socket.AF_INET)
    address = kwargs.pop("address", "127.0.0.1")
    return parse(exchange(port, build(method, target, body, port=port, **kwargs), host=address, family=family))
