"""Harness for black-box tests of the built daemon against real Matter
devices: matter.js devices (tests/matterjs/devices/device.mjs), each in a
network namespace of its own, linked by veth pairs to a bridge beside the
daemon.

Layout: importing daemon.py has moved this test process into a private
network namespace holding only loopback. The bridge is made there, so the
daemon started by this process sits on it and keeps its HTTP and WebSocket
APIs on that namespace's loopback, where the test reaches them directly; its
mDNS runs on the bridge only (`matter.mdns.interfaces` names it). Every
device namespace holds one end of a veth pair ("eth0"); the other end is a
port of the bridge.

    class LightTest(realdev.RealDeviceSuite):
        devices = {"light": "light"}          # name -> device kind

        def test_toggle(self):
            self.pair("light", node_id=7)
            self.http("POST", "/api/v1/onoff/toggle", {"nodeId": 7})
            self.device("light").wait_change("onOff", "onOff", True)

Names of namespaces and links are unique per run, so suites run in parallel.
Everything made is removed when the suite ends, when setUpClass fails, at
interpreter exit and on SIGTERM. Without root and network namespaces, Node.js
20 or later or the installed matter.js package, the suite is skipped with a
message saying which is missing.
"""

import atexit
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import uuid

import requests

import daemon as daemon_module
from daemon import Daemon

HERE = os.path.dirname(os.path.abspath(__file__))
MATTERJS_DIR = os.path.normpath(os.path.join(HERE, "..", "matterjs"))
DEVICE_SCRIPT = os.path.join(MATTERJS_DIR, "devices", "device.mjs")
TEST_PAA_SCRIPT = os.path.join(MATTERJS_DIR, "devices", "test-paa.mjs")

READY_TIMEOUT = 60.0   # seconds for a device to start advertising
REPLY_TIMEOUT = 15.0   # seconds for a device to answer a control request
PAIRING_TIMEOUT = 200.0  # the daemon bounds a pairing to 180 s

# Settings that keep the suites short: commands and reads fail fast, status
# events leave the debounce quickly, and the pairing ids are chosen by the tests.
FAST_TIMINGS = {
    "log": {"level": "debug"},
    "matter": {
        "commandTimeout": {"seconds": 5},
        "attributeRead": {"timeoutSeconds": 5},
        "timeouts": {"deviceConnectivity": {"sessionCountCheck": 1}, "debounce": {"statusUpdate": 100}},
    },
}


# -- preconditions -------------------------------------------------------------

def _node_major():
    try:
        r = subprocess.run(["node", "-p", "process.versions.node.split('.')[0]"], capture_output=True, text=True, timeout=20)
        return int(r.stdout.strip()) if r.returncode == 0 else None
    except (OSError, ValueError, subprocess.TimeoutExpired):
        return None


def missing_requirement():
    """Why real-device tests cannot run here, or None when they can."""
    if os.geteuid() != 0:
        return "real-device tests need root for network namespaces"
    if shutil.which("ip") is None:
        return "real-device tests need the 'ip' tool (iproute2)"
    if not daemon_module.IN_PRIVATE_NETWORK_NAMESPACE:
        return "network namespaces cannot be made here"
    if shutil.which("node") is None:
        return "real-device tests need Node.js 20 or later (node is not installed)"
    major = _node_major()
    if major is None or major < 20:
        return "real-device tests need Node.js 20 or later (found %s)" % major
    if not os.path.exists(os.path.join(MATTERJS_DIR, "node_modules", "@matter", "main", "package.json")):
        return "the matter.js package is not installed (scripts/install-deps.sh runs npm ci in tests/matterjs)"
    return None


def require_real_devices():
    reason = missing_requirement()
    if reason:
        raise unittest.SkipTest(reason)


# -- cleanup of everything made --------------------------------------------------

_cleanups = []
_cleanups_lock = threading.Lock()


def _register(fn):
    with _cleanups_lock:
        _cleanups.append(fn)
    return fn


def _unregister(fn):
    with _cleanups_lock:
        if fn in _cleanups:
            _cleanups.remove(fn)


def _run_all_cleanups():
    with _cleanups_lock:
        pending = list(reversed(_cleanups))
        _cleanups.clear()
    for fn in pending:
        try:
            fn()
        except Exception:  # noqa: BLE001 - cleanup must go on
            pass


atexit.register(_run_all_cleanups)


def _on_sigterm(signum, frame):
    # ctest ends a test that ran out of time with SIGTERM: leave nothing behind.
    _run_all_cleanups()
    sys.exit(128 + signum)


if threading.current_thread() is threading.main_thread():
    signal.signal(signal.SIGTERM, _on_sigterm)


def _ip(*args, check=True):
    r = subprocess.run(["ip"] + list(args), capture_output=True, text=True)
    if check and r.returncode != 0:
        raise RuntimeError("ip %s failed: %s" % (" ".join(args), r.stderr.strip()))
    return r


# -- the network -------------------------------------------------------------------

class DeviceNamespace:
    """A device's network namespace with "eth0" on the bridge."""

    def __init__(self, name, host_link, ipv4, ipv6):
        self.name = name
        self.host_link = host_link
        self.ipv4 = ipv4
        self.ipv6 = ipv6

    def exec_prefix(self):
        return ["ip", "netns", "exec", self.name]

    def ip(self, *args, check=True):
        return _ip("-n", self.name, *args, check=check)

    def mac(self):
        """The MAC address of the device's "eth0"."""
        out = self.ip("-o", "link", "show", "eth0").stdout
        return out.split("link/ether", 1)[1].split()[0]


class DeviceNetwork:
    """A bridge in this process's namespace and one namespace per device."""

    _subnets = iter(range(10, 250))

    def __init__(self):
        self.tag = uuid.uuid4().hex[:6]
        self.bridge = "br" + self.tag
        self.subnet = next(self._subnets)
        self.namespaces = []
        self._closed = False
        _ip("link", "add", self.bridge, "type", "bridge", "mcast_snooping", "0")
        _register(self.close)
        # A port that always has carrier keeps the bridge up while every device
        # link is down, as the LAN of a hub stays up when one device goes away.
        _ip("link", "add", "a" + self.tag, "type", "veth", "peer", "name", "b" + self.tag)
        _ip("link", "set", "a" + self.tag, "master", self.bridge)
        _ip("link", "set", "a" + self.tag, "up")
        _ip("link", "set", "b" + self.tag, "up")
        _ip("link", "set", self.bridge, "up")
        _ip("addr", "add", "10.%d.0.1/24" % self.subnet, "dev", self.bridge)
        _ip("addr", "add", "fd00:%d::1/64" % self.subnet, "dev", self.bridge, "nodad")

    def add_namespace(self):
        index = len(self.namespaces) + 2
        name = "tavru-rd-%s-%d" % (self.tag, index)
        host_link = "v%s%d" % (self.tag, index)
        _ip("netns", "add", name)
        ns = DeviceNamespace(name, host_link, "10.%d.0.%d" % (self.subnet, index), "fd00:%d::%d" % (self.subnet, index))
        self.namespaces.append(ns)
        _ip("link", "add", host_link, "type", "veth", "peer", "name", "eth0", "netns", name)
        _ip("link", "set", host_link, "master", self.bridge)
        _ip("link", "set", host_link, "up")
        ns.ip("link", "set", "lo", "up")
        ns.ip("addr", "add", ns.ipv4 + "/24", "dev", "eth0")
        ns.ip("addr", "add", ns.ipv6 + "/64", "dev", "eth0", "nodad")
        ns.ip("link", "set", "eth0", "up")
        return ns

    def link_down(self, ns):
        """Cuts the device off: its interface goes down (the bridge port loses carrier)."""
        ns.ip("link", "set", "eth0", "down")

    def link_up(self, ns):
        ns.ip("link", "set", "eth0", "up")

    def close(self):
        if self._closed:
            return
        self._closed = True
        _unregister(self.close)
        for ns in self.namespaces:
            _ip("netns", "del", ns.name, check=False)
        _ip("link", "del", "a" + self.tag, check=False)
        _ip("link", "del", self.bridge, check=False)


# -- matter.js devices -------------------------------------------------------------

class DeviceError(AssertionError):
    pass


class MatterJsDevice:
    """One device.mjs process in a namespace, with its control channel.

    Its output goes to `log_path`; the JSON lines it prints are kept in
    `events` in order (each a dict with "event"), so that a test can wait for
    one after a given index.
    """

    def __init__(self, kind, namespace, storage, passcode, discriminator, port=5540, max_interval_ms=None):
        self.kind = kind
        self.max_interval_ms = max_interval_ms
        self.namespace = namespace
        self.storage = storage
        self.passcode = passcode
        self.discriminator = discriminator
        self.port = port
        self.log_path = os.path.join(storage, "device.log")
        self.events = []
        self.manual = self.qr = None
        self.process = None
        self._cond = threading.Condition()
        self._next_id = 1
        self._reader = None

    def start(self):
        os.makedirs(self.storage, exist_ok=True)
        command = self.namespace.exec_prefix() + [
            "node", DEVICE_SCRIPT, self.kind, os.path.join(self.storage, "state"),
            str(self.passcode), str(self.discriminator), str(self.port)]
        env = dict(os.environ, DEVICE_LOG_LEVEL=os.environ.get("DEVICE_LOG_LEVEL", "info"))
        if self.max_interval_ms:
            env["DEVICE_SUBSCRIPTION_MAX_INTERVAL_MS"] = str(self.max_interval_ms)
        self.process = subprocess.Popen(command, cwd=MATTERJS_DIR, env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        _register(self.kill)
        log = open(self.log_path, "ab")
        self._reader = threading.Thread(target=self._read, args=(self.process, log), daemon=True)
        self._reader.start()
        return self

    def _read(self, process, log):
        with log:
            for raw in process.stdout:
                log.write(raw)
                log.flush()
                line = raw.decode("utf-8", "replace").strip()
                if not line.startswith('{"event":'):
                    continue
                try:
                    message = json.loads(line)
                except ValueError:
                    continue
                with self._cond:
                    if message.get("event") == "ready":
                        self.manual, self.qr = message.get("manual"), message.get("qr")
                    self.events.append(message)
                    self._cond.notify_all()
        with self._cond:
            self._cond.notify_all()

    def running(self):
        return self.process is not None and self.process.poll() is None

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait_event(self, predicate, timeout=REPLY_TIMEOUT, since=0, what="event"):
        """The first event at index >= since that predicate accepts."""
        deadline = time.monotonic() + timeout
        with self._cond:
            index = since
            while True:
                while index < len(self.events):
                    if predicate(self.events[index]):
                        return self.events[index]
                    index += 1
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not self.running():
                    raise DeviceError("%s %s: no %s within %.0f s; its log:\n%s"
                                      % (self.kind, self.namespace.name, what, timeout, self.log()[-4000:]))
                self._cond.wait(min(remaining, 0.5))

    def mark(self):
        """The index of the next event, for wait_event(since=...)."""
        with self._cond:
            return len(self.events)

    def wait_ready(self, timeout=READY_TIMEOUT, since=0):
        self.wait_event(lambda e: e.get("event") == "ready", timeout, since, "ready line")
        return self

    def wait_change(self, cluster, attribute, value=None, timeout=REPLY_TIMEOUT, since=0):
        """The first change of cluster.attribute (to value, when given) at or after since."""
        def match(e):
            return (e.get("event") == "changed" and e.get("cluster") == cluster and e.get("attribute") == attribute
                    and (value is None or e.get("value") == value))
        return self.wait_event(match, timeout, since, "change of %s.%s to %r" % (cluster, attribute, value))

    def request(self, op, timeout=REPLY_TIMEOUT, **fields):
        with self._cond:
            request_id = self._next_id
            self._next_id += 1
            since = len(self.events)
        line = json.dumps(dict(fields, op=op, id=request_id)) + "\n"
        try:
            self.process.stdin.write(line.encode())
            self.process.stdin.flush()
        except (BrokenPipeError, ValueError) as e:
            raise DeviceError("%s: control channel closed (%s)" % (self.kind, e))
        reply = self.wait_event(lambda e: e.get("event") == "reply" and e.get("id") == request_id, timeout, since,
                                "reply to %s" % op)
        if not reply.get("ok"):
            raise DeviceError("%s: %s failed: %s" % (self.kind, op, reply.get("error")))
        return reply

    def set(self, state):
        """Sets attributes on the device's own endpoint: {"cluster": {"attribute": value}}."""
        return self.request("set", state=state)

    def get(self, cluster):
        return self.request("get", cluster=cluster)["state"]

    def press(self, position=1, hold_ms=50):
        return self.request("press", position=position, holdMs=hold_ms)

    def stop(self, timeout=10.0):
        """Closes the node (it says goodbye on mDNS) and waits for the process."""
        if self.running():
            try:
                self.request("stop", timeout=timeout)
            except DeviceError:
                pass
        self.kill()

    def kill(self):
        _unregister(self.kill)
        if self.process is None:
            return
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.process.wait()
        if self.process.stdin:
            try:
                self.process.stdin.close()
            except OSError:
                pass
        if self._reader:
            self._reader.join(5)
            if not self._reader.is_alive() and self.process.stdout:
                self.process.stdout.close()

    def restart(self, timeout=READY_TIMEOUT):
        """Ends the process and starts it again on the same storage (a commissioned
        device comes back with its fabric); waits for its ready line."""
        self.kill()
        since = self.mark()
        self.start()
        return self.wait_ready(timeout, since)


def write_test_paa(directory):
    """Writes the matter.js devices' test PAA into directory (a PAA trust store)."""
    os.makedirs(directory, mode=0o700, exist_ok=True)
    path = os.path.join(directory, "matter-test-paa-novid.der")
    subprocess.run(["node", TEST_PAA_SCRIPT, path], cwd=MATTERJS_DIR, check=True, capture_output=True, timeout=60)
    return path


# -- mDNS on the bridge ---------------------------------------------------------

class MdnsSniffer:
    """Records, with their monotonic time, the mDNS responses that devices send
    on the bridge. It reads a packet socket, so the daemon's own mDNS sockets
    see every datagram as before."""

    ETH_P_ALL = 0x0003

    def __init__(self, bridge):
        import socket
        self.responses = []  # (monotonic seconds, source MAC as "aa:bb:..", DNS payload)
        self._cond = threading.Condition()
        self._sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(self.ETH_P_ALL))
        self._sock.bind((bridge, 0))
        self._sock.settimeout(0.2)
        self._running = True
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        _register(self.close)

    @staticmethod
    def _dns_payload(frame):
        """The UDP payload of an mDNS datagram (port 5353) in an Ethernet frame, or None."""
        ethertype = int.from_bytes(frame[12:14], "big")
        if ethertype == 0x0800 and len(frame) > 34 and frame[23] == 17:
            udp = 14 + (frame[14] & 0x0F) * 4
        elif ethertype == 0x86DD and len(frame) > 62 and frame[20] == 17:
            udp = 54
        else:
            return None
        if int.from_bytes(frame[udp:udp + 2], "big") != 5353 and int.from_bytes(frame[udp + 2:udp + 4], "big") != 5353:
            return None
        return frame[udp + 8:]

    def _run(self):
        import socket
        while self._running:
            try:
                frame = self._sock.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            payload = self._dns_payload(frame)
            # Responses only (QR set): what a device announces or answers.
            if payload is None or len(payload) < 12 or not payload[2] & 0x80:
                continue
            mac = ":".join("%02x" % b for b in frame[6:12])
            with self._cond:
                self.responses.append((time.monotonic(), mac, bytes(payload)))
                self._cond.notify_all()

    def first_after(self, mac, after, timeout=30.0, fragment=b"_matter"):
        """The time of the first response from mac after `after` (monotonic) whose
        payload holds fragment; raises AssertionError when none comes."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for t, source, payload in self.responses:
                    if t >= after and source == mac and fragment in payload:
                        return t
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise AssertionError("no mDNS response from %s within %.0f s" % (mac, timeout))
                self._cond.wait(min(remaining, 0.5))

    def close(self):
        _unregister(self.close)
        self._running = False
        self._thread.join(2)
        self._sock.close()


# -- WebSocket events -------------------------------------------------------------

class EventStream:
    """A WebSocket connection of one application, read on a thread of its own;
    every pushed event is kept in `events` in arrival order."""

    def __init__(self, daemon, app):
        self.daemon = daemon
        self.app = app
        self.events = []
        self._cond = threading.Condition()
        self._ready = threading.Event()
        self._error = None
        self._loop = None
        self._stop = None
        self._thread = threading.Thread(target=self._run, daemon=True)

    def start(self, timeout=15.0):
        self._thread.start()
        if not self._ready.wait(timeout) or self._error:
            raise AssertionError("WebSocket connection for %r failed: %r" % (self.app, self._error))
        return self

    def _run(self):
        import asyncio
        import ws_client

        async def main():
            self._loop = asyncio.get_running_loop()
            self._stop = asyncio.Event()
            try:
                async with ws_client.connect(self.daemon, source=self.app) as ws:
                    self._ready.set()
                    reader = asyncio.ensure_future(self._pump(ws))
                    await self._stop.wait()
                    reader.cancel()
            except Exception as e:  # noqa: BLE001 - reported to the waiting test
                self._error = e
                self._ready.set()

        asyncio.run(main())

    async def _pump(self, ws):
        async for raw in ws:
            message = json.loads(raw)
            if message.get("type") != "event":
                continue
            with self._cond:
                self.events.append(message)
                self._cond.notify_all()

    def mark(self):
        with self._cond:
            return len(self.events)

    def wait(self, name, predicate=lambda node: True, timeout=30.0, since=0):
        """The first event of that name at index >= since whose data[0] predicate accepts."""
        deadline = time.monotonic() + timeout
        with self._cond:
            index = since
            while True:
                while index < len(self.events):
                    event = self.events[index]
                    index += 1
                    data = event.get("data") or [{}]
                    if event.get("name") == name and predicate(data[0]):
                        return data[0]
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    names = [e.get("name") for e in self.events[since:]]
                    raise AssertionError("no matching %r event within %.0f s (events since: %s)" % (name, timeout, names))
                self._cond.wait(min(remaining, 0.5))

    def named(self, name, since=0):
        with self._cond:
            return [e["data"][0] for e in self.events[since:] if e.get("name") == name and e.get("data")]

    def close(self):
        if self._loop and self._stop:
            self._loop.call_soon_threadsafe(self._stop.set)
        self._thread.join(10)


def attribute(node, endpoint_id, key, group=None):
    """A cached attribute of a status event's node object (None when absent)."""
    for endpoint in node.get("endpoints", []):
        if endpoint.get("endpointId") == endpoint_id:
            attributes = endpoint.get("attributes") or {}
            if group is not None:
                attributes = attributes.get(group) or {}
            return attributes.get(key)
    return None


# -- the suite ---------------------------------------------------------------------

class RealDeviceSuite(unittest.TestCase):
    """A test case class whose tests share one daemon on a bridge and the
    matter.js devices named in `devices` (name -> kind), started in parallel
    before the first test and removed after the last.

    daemon_config: members merged over FAST_TIMINGS into the daemon's config.
    paa_trust_store: True puts the matter.js test PAA into the daemon's PAA
                     trust store; False turns attestation bypass on instead.
    device_max_interval_ms: the longest report interval the devices grant a
                     subscription, so that a lost device is noticed quickly.
    """

    devices = {}
    device_max_interval_ms = 5000
    daemon_config = None
    paa_trust_store = True
    app = "realdev"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        require_real_devices()
        cls.workdir = tempfile.mkdtemp(prefix="tavru-rd-")
        cls.on_teardown(shutil.rmtree, cls.workdir, True)
        cls.network = DeviceNetwork()
        cls.addClassCleanup(cls.network.close)
        cls._devices = {}
        for index, (name, kind) in enumerate(sorted(cls.devices.items())):
            ns = cls.network.add_namespace()
            # A manual code carries only the top four bits of the discriminator:
            # those differ per device, so that each code finds its own device.
            device = MatterJsDevice(kind, ns, os.path.join(cls.workdir, name), passcode=20202021 + index * 1111,
                                    discriminator=((index % 15) + 1) << 8 | 0x2A,
                                    max_interval_ms=cls.device_max_interval_ms)
            cls.addClassCleanup(device.kill)
            cls._devices[name] = device.start()
        cls.daemon = cls.start_daemon()
        for device in cls._devices.values():
            device.wait_ready()

    @classmethod
    def on_teardown(cls, fn, *args):
        """Runs fn(*args) after the suite, or at exit or SIGTERM should the suite not end."""
        def call():
            fn(*args)

        def run():
            _unregister(call)
            call()
        _register(call)
        cls.addClassCleanup(run)

    @classmethod
    def daemon_settings(cls):
        config = daemon_module.deep_merge(FAST_TIMINGS, {"matter": {"mdns": {"interfaces": [cls.network.bridge]}}})
        if not cls.paa_trust_store:
            config = daemon_module.deep_merge(config, {"matter": {"attestation": {"bypass": True}}})
        return daemon_module.deep_merge(config, cls.daemon_config or {})

    @classmethod
    def start_daemon(cls):
        d = Daemon(cls.daemon_settings())
        cls.on_teardown(d.close)
        if cls.paa_trust_store:
            write_test_paa(os.path.join(d.storage_dir, "attestation", "paa-trust-store"))
        d.start()
        d.wait_listening()
        d.wait_for_log("matter", "MatterCommissioner initialized successfully")
        return d

    @classmethod
    def events(cls, app=None):
        """A WebSocket event stream for the application, closed with the suite."""
        stream = EventStream(cls.daemon, app or cls.app).start()
        cls.on_teardown(stream.close)
        return stream

    @classmethod
    def ws_request(cls, type_, name, data):
        """The reply to one WebSocket request, sent on an anonymous connection of
        its own (so that closing it leaves the applications' connections be)."""
        import asyncio

        import ws_client

        async def send():
            async with ws_client.connect(cls.daemon) as ws:
                return await ws_client.request(ws, type_, name, [data])
        return asyncio.run(send())

    @classmethod
    def device(cls, name):
        return cls._devices[name]

    # -- the daemon's APIs ----------------------------------------------------

    @classmethod
    def http(cls, method, path, body=None, params=None, timeout=30.0):
        """(status, JSON body or text) of one request to the daemon's HTTP API."""
        url = "http://127.0.0.1:%d%s" % (cls.daemon.http_port, path)
        r = requests.request(method, url, json=body, params=params, timeout=timeout)
        try:
            return r.status_code, r.json()
        except ValueError:
            return r.status_code, r.text

    @classmethod
    def pair(cls, name, node_id, app=None, code="manual", timeout=PAIRING_TIMEOUT):
        """Pairs the device by its manual (or "qr") code; the reply as (status, body)."""
        device = cls.device(name)
        payload = device.manual if code == "manual" else device.qr
        return cls.http("POST", "/api/v1/pairing/code", {"payload": payload, "nodeId": node_id, "app": app or cls.app},
                        timeout=timeout)

    @classmethod
    def provision(cls, node_id, app=None):
        return cls.http("POST", "/api/v1/pairing/provision", {"nodeId": node_id, "app": app or cls.app})

    @classmethod
    def register(cls, node_ids, app=None):
        return cls.http("PUT", "/api/v1/register-devices", {"app": app or cls.app, "nodeIds": list(node_ids)})

    @classmethod
    def device_status(cls, node_id, fresh=False):
        return cls.http("GET", "/api/v1/device-status", params={"nodeId": node_id, "fresh": "true" if fresh else "false"})

    @classmethod
    def commission(cls, name, node_id, app=None, code="manual"):
        """Pairs the device and provisions it for the application; the
        provisioning reply. Any failed pairing fails the caller."""
        status, body = cls.pair(name, node_id, app, code)
        if status != 200:
            raise AssertionError("pairing %s as node %d answered %d %r; commission-flow.log:\n%s"
                                 % (name, node_id, status, body, cls.daemon.log("commission-flow")[-4000:]))
        status, body = cls.provision(node_id, app)
        if status != 200:
            raise AssertionError("provisioning node %d answered %d %r" % (node_id, status, body))
        return body

    @classmethod
    def wait_online(cls, node_id, online=True, timeout=30.0, interval=0.05):
        """Waits until the daemon's cached status of the node has isOnline == online."""
        def probe():
            status, body = cls.device_status(node_id)
            return status == 200 and isinstance(body, dict) and body.get("isOnline") is online
        return cls.wait_until(probe, timeout, interval, what="node %d isOnline %s" % (node_id, online))

    @classmethod
    def wait_until(cls, probe, timeout=30.0, interval=0.2, what="condition"):
        """probe()'s first true result within timeout."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            last = probe()
            if last:
                return last
            time.sleep(interval)
        raise AssertionError("%s not reached within %.0f s (last: %r)" % (what, timeout, last))
