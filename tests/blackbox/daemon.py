"""Shared harness for black-box tests of the built daemon.

The binary comes from the environment variable TAVRU_DAEMON_BINARY. Every
Daemon gets its own temporary folder holding its configuration file, log
folder and Matter storage, and its own free loopback ports, so that tests can
run in parallel. Typical use:

    with Daemon({"matter": {"commandTimeout": {"seconds": 1}}}) as d:
        d.start()
        d.wait_listening()
        ...                      # talk to 127.0.0.1:d.http_port / d.ws_port
        d.stop()                 # SIGTERM; returns the exit status
        text = d.log("general")  # contents of general.log

Closing a daemon fails when one of its logs carries one of its own secrets
(log_secrets.py); with TAVRU_BLACKBOX_LOG_ROOT set (ctest sets it) its logs
are kept there for the search over every daemon's logs after the run.

NetnsSandbox runs a daemon on its built-in defaults (ports 18510/18520, the
storage under /tmp/tavru-matter-controller) inside a network namespace with a
private /tmp, so that those fixed locations are never shared.

Importing this module moves the test process, and so every daemon it starts,
into a network namespace of its own holding only loopback (where namespaces
can be made): the daemon opens mDNS sockets on every non-loopback interface
when none matches its patterns, and a test must never send on the host's own
network.
"""

import atexit
import copy
import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

import log_secrets

CLONE_NEWNET = 0x40000000


def _enter_private_network_namespace():
    """Moves this process into a fresh namespace with loopback up; False where not allowed."""
    if os.geteuid() != 0 or shutil.which("ip") is None:
        return False
    name = "tavru-bbp-" + uuid.uuid4().hex[:10]
    if subprocess.run(["ip", "netns", "add", name], capture_output=True).returncode != 0:
        return False
    # The namespace stays alive while this process is in it; the name goes at exit.
    atexit.register(lambda: subprocess.run(["ip", "netns", "del", name], capture_output=True))
    libc = ctypes.CDLL(None, use_errno=True)
    fd = os.open("/var/run/netns/" + name, os.O_RDONLY)
    try:
        if libc.setns(fd, CLONE_NEWNET) != 0:
            return False
    finally:
        os.close(fd)
    return subprocess.run(["ip", "link", "set", "lo", "up"], capture_output=True).returncode == 0


IN_PRIVATE_NETWORK_NAMESPACE = _enter_private_network_namespace()

START_TIMEOUT = 20.0  # seconds; generous for sanitizer builds
STOP_TIMEOUT = 10.0


def daemon_binary():
    """The daemon's path; skips the calling test when it is not set."""
    path = os.environ.get("TAVRU_DAEMON_BINARY", "")
    if not path or not os.access(path, os.X_OK):
        raise unittest.SkipTest("TAVRU_DAEMON_BINARY does not name the built daemon")
    return path


def sanitized_binary():
    """True when the daemon was built with AddressSanitizer: its runtime has
    descriptors and memory of its own (shadow, quarantine) that plain builds
    don't."""
    with open(daemon_binary(), "rb") as f:
        return b"__asan_init" in f.read()


def free_port():
    """A loopback TCP port that was free a moment ago."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def can_connect(port, host="127.0.0.1", timeout=0.5):
    try:
        with socket.create_connection((host, port), timeout=timeout):
            return True
    except OSError:
        return False


def deep_merge(base, overrides):
    """base updated with overrides, objects merged member by member; a value of
    None removes the member."""
    result = copy.deepcopy(base)
    for key, value in overrides.items():
        if value is None:
            result.pop(key, None)
        elif isinstance(value, dict) and isinstance(result.get(key), dict):
            result[key] = deep_merge(result[key], value)
        else:
            result[key] = copy.deepcopy(value)
    return result


def read_store(path):
    """The "Default" section of a daemon's key-value store file as a dict."""
    with open(path, encoding="ascii") as f:
        lines = f.read().splitlines()
    entries, section = {}, None
    for raw in lines:
        line = raw.strip()
        if not line or line[0] in "#;":
            continue
        if line.startswith("[") and line.endswith("]"):
            section = line[1:-1].strip()
            continue
        if section == "Default" and "=" in line:
            key, value = line.split("=", 1)
            entries[key.strip()] = value.strip()
    return entries


class DaemonError(AssertionError):
    pass


def _made(folder):
    os.makedirs(folder, exist_ok=True)
    return folder


class Daemon:
    """One daemon process with its own folder, ports and configuration.

    config:      members merged into the default test configuration (None
                 values remove defaults); ignored when config_text is given.
    config_text: the configuration file's exact text (for broken files).
    args:        the command line; by default ["-c", <config file>].
    cwd:         working directory (default: the daemon's own folder).
    """

    def __init__(self, config=None, *, config_text=None, args=None, cwd=None, env=None):
        self.binary = daemon_binary()
        self.dir = tempfile.mkdtemp(prefix="tavru-bb-")
        self.http_port = free_port()
        self.ws_port = free_port()
        while self.ws_port == self.http_port:
            self.ws_port = free_port()
        self.log_dir = os.path.join(self.dir, "logs")
        self.storage_dir = os.path.join(self.dir, "storage")
        self.config_path = os.path.join(self.dir, "config.json")
        self.config = deep_merge(self.default_config(), config or {})
        with open(self.config_path, "w", encoding="utf-8") as f:
            f.write(config_text if config_text is not None else json.dumps(self.config, indent=2))
        self.args = list(args) if args is not None else ["-c", self.config_path]
        self.cwd = cwd or self.dir
        self.env = env
        self.process = None
        self._stdout = None
        self._stderr = None

    def default_config(self):
        return {
            "https": {"port": self.http_port},
            "websocket": {"port": self.ws_port},
            "log": {"folder": self.log_dir, "level": "debug"},
            "matter": {
                "storageDirectory": {"folder": self.storage_dir},
                # 0: the kernel picks the Matter UDP port, so daemons never clash.
                "listenPort": 0,
            },
        }

    # -- process ---------------------------------------------------------

    def command(self):
        return [self.binary] + self.args

    def start(self):
        self._stdout = open(os.path.join(self.dir, "stdout.txt"), "wb")
        self._stderr = open(os.path.join(self.dir, "stderr.txt"), "wb")
        self.process = subprocess.Popen(self.command(), cwd=self.cwd, env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=self._stdout, stderr=self._stderr)
        return self

    def running(self):
        return self.process is not None and self.process.poll() is None

    def wait_listening(self, ports=None, timeout=START_TIMEOUT, host="127.0.0.1"):
        """Waits until every port accepts a TCP connection; fails when the
        daemon ends first or the time runs out."""
        ports = ports or [self.http_port, self.ws_port]
        deadline = time.monotonic() + timeout
        pending = list(ports)
        while pending:
            if not self.running():
                raise DaemonError("daemon ended with %s before listening; stdout:\n%s\nstderr:\n%s"
                                  % (self.process.returncode, self.stdout(), self.stderr()))
            pending = [p for p in pending if not self._can_connect(p, host)]
            if pending:
                if time.monotonic() > deadline:
                    raise DaemonError("ports %s not accepting after %.0f s" % (pending, timeout))
                time.sleep(0.05)

    def _can_connect(self, port, host):
        return can_connect(port, host)

    def wait_exit(self, timeout=START_TIMEOUT):
        """The exit status once the daemon ends by itself (negative: signal)."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise DaemonError("daemon still running after %.0f s" % timeout)

    def stop(self, sig=signal.SIGTERM, timeout=STOP_TIMEOUT):
        """Sends sig and returns the exit status."""
        if self.running():
            self.process.send_signal(sig)
        return self.wait_exit(timeout)

    def close(self, check_logs=True):
        """Ends the daemon and removes its folder, keeping its logs under
        $TAVRU_BLACKBOX_LOG_ROOT when that is set; raises DaemonError when a
        log carries one of the daemon's own secrets (unless check_logs is false)."""
        if self.running():
            self.process.kill()
            self.process.wait()
        for f in (self._stdout, self._stderr):
            if f:
                f.close()
        try:
            hits = self._keep_logs()
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)
        if hits and check_logs:
            raise DaemonError("secrets in the daemon's logs: " + "; ".join(hits))

    def _keep_logs(self):
        if not os.path.isdir(self.dir):
            return []
        secrets = log_secrets.daemon_secrets(self.dir, self.config)
        logs = log_secrets.log_files(self.dir)
        hits = []
        for path in logs:
            for label, _ in log_secrets.find_in_text(self._read(path), secrets):
                hits.append("%s in %s" % (label, os.path.relpath(path, self.dir)))
        root = os.environ.get("TAVRU_BLACKBOX_LOG_ROOT")
        if root and logs:
            kept = tempfile.mkdtemp(prefix=os.path.basename(self.dir) + "-", dir=_made(root))
            for path in logs:
                target = os.path.join(kept, os.path.relpath(path, self.dir))
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copyfile(path, target)
            # What the final check searches for: the daemon's folder, store included, is gone by then.
            fd = os.open(os.path.join(kept, log_secrets.SECRETS_FILE), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            with os.fdopen(fd, "w", encoding="utf-8") as f:
                json.dump({label: sorted(forms) for label, forms in secrets.items()}, f)
        return sorted(set(hits))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        # A failure already on its way out is the one to report.
        self.close(check_logs=exc[0] is None)

    # -- output ----------------------------------------------------------

    def _read(self, path):
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def stdout(self):
        if self._stdout:
            self._stdout.flush()
        return self._read(os.path.join(self.dir, "stdout.txt"))

    def stderr(self):
        if self._stderr:
            self._stderr.flush()
        return self._read(os.path.join(self.dir, "stderr.txt"))

    def log(self, name, log_dir=None):
        """The text of <name>.log in the log folder ("" when absent)."""
        return self._read(os.path.join(log_dir or self.log_dir, name + ".log"))

    def log_files(self, log_dir=None):
        try:
            return sorted(os.listdir(log_dir or self.log_dir))
        except FileNotFoundError:
            return []

    def wait_for_log(self, name, fragment, timeout=START_TIMEOUT, after=None):
        """Waits until <name>.log contains fragment (with after given: somewhere
        past the first occurrence of after); returns the log's text. Lines below
        info reach the file with the next line at info or above, so a wait on
        one proves an order of events, not how soon it came."""
        deadline = time.monotonic() + timeout
        while True:
            text = self.log(name)
            start = 0
            if after is not None:
                start = text.find(after)
                start = len(text) if start < 0 else start + len(after)
            if fragment in text[start:]:
                return text
            if time.monotonic() > deadline:
                raise DaemonError("%r not in %s.log after %.0f s:\n%s" % (fragment, name, timeout, text))
            time.sleep(0.05)


class SharedDaemon:
    """Mixin for a unittest test case class whose tests share one listening
    daemon, started before the class's first test and closed after its last.

    daemon_config: passed to Daemon.
    port_attr:     when set ("http_port", "ws_port"), that port of the daemon
                   is also the class's `port`.
    """

    daemon_config = None
    port_attr = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.daemon = Daemon(cls.daemon_config)
        cls.daemon.start()
        cls.daemon.wait_listening()
        if cls.port_attr:
            cls.port = getattr(cls.daemon, cls.port_attr)

    @classmethod
    def tearDownClass(cls):
        cls.daemon.close()
        super().tearDownClass()


class NetnsSandbox:
    """A fresh network namespace (loopback up) for daemons on fixed ports.

    run_daemon(daemon) starts the daemon inside it with /tmp replaced by a
    private folder, so that the fixed fall-back paths under /tmp are the
    sandbox's own (files under the real /tmp are then out of the daemon's
    sight; its working directory stays usable). Raises unittest.SkipTest where
    namespaces are not allowed.
    """

    def __init__(self):
        self.name = "tavru-bb-" + uuid.uuid4().hex[:10]
        self.created = False

    def __enter__(self):
        if shutil.which("ip") is None:
            raise unittest.SkipTest("the 'ip' tool is missing; network namespaces cannot be made")
        r = subprocess.run(["ip", "netns", "add", self.name], capture_output=True, text=True)
        if r.returncode != 0:
            raise unittest.SkipTest("network namespaces are not allowed here: " + r.stderr.strip())
        self.created = True
        subprocess.run(["ip", "netns", "exec", self.name, "ip", "link", "set", "lo", "up"], check=True)
        return self

    def __exit__(self, *exc):
        if self.created:
            subprocess.run(["ip", "netns", "del", self.name], capture_output=True)

    def exec_prefix(self):
        return ["ip", "netns", "exec", self.name]

    def run_daemon(self, daemon, private_tmp):
        """Starts daemon in the namespace with private_tmp mounted on /tmp."""
        os.makedirs(private_tmp, exist_ok=True)
        os.chmod(private_tmp, 0o1777)
        # The binary may itself live under /tmp: it is opened before the mount
        # hides it and run through its descriptor.
        inner = 'exec 3<"$1" && mount --bind "$0" /tmp && shift && exec /proc/self/fd/3 "$@"'
        command = self.exec_prefix() + ["sh", "-c", inner, private_tmp] + daemon.command()
        daemon.command = lambda: command
        daemon._can_connect = lambda port, host: self.can_connect(port, host)
        return daemon.start()

    def can_connect(self, port, host="127.0.0.1"):
        probe = ("import socket,sys\n"
                 "try:\n"
                 "    socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=0.5).close()\n"
                 "except OSError:\n"
                 "    sys.exit(1)\n")
        r = subprocess.run(self.exec_prefix() + [sys.executable, "-c", probe, host, str(port)], capture_output=True)
        return r.returncode == 0
