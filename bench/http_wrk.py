#!/usr/bin/python3
"""Throughput and latency of GET /api/status under wrk, beside nginx serving a
static file of the same size, both with "Connection: close" (the daemon keeps
no connection alive). Prints `BENCH <name> <value>` lines; asserts nothing.

    /usr/bin/python3 bench/http_wrk.py [DAEMON_BINARY] [--duration S] [--connections N]

The daemon runs on its own temporary folder and a free loopback port at log
level "info"; nginx runs from a temporary prefix on another loopback port with
as many workers as the daemon has HTTP threads. Run as root, both share a
private network namespace with wrk (see tests/blackbox/daemon.py).
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "blackbox"))

import http_wire  # noqa: E402
from daemon import Daemon, can_connect, free_port  # noqa: E402

# The daemon's HTTP I/O threads; nginx gets as many workers.
DAEMON_HTTP_THREADS = 4

NGINX_CONF = """\
worker_processes {workers};
daemon off;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log warn;
events {{ worker_connections 1024; }}
http {{
    access_log off;
    client_body_temp_path {prefix}/tmp/body;
    proxy_temp_path {prefix}/tmp/proxy;
    fastcgi_temp_path {prefix}/tmp/fastcgi;
    uwsgi_temp_path {prefix}/tmp/uwsgi;
    scgi_temp_path {prefix}/tmp/scgi;
    keepalive_timeout 0;
    server {{
        listen 127.0.0.1:{port};
        root {prefix}/html;
        default_type application/json;
    }}
}}
"""

UNITS_MS = {"us": 0.001, "ms": 1.0, "s": 1000.0, "m": 60000.0}


def parse_wrk(text):
    """Requests per second, p50 and p99 in ms and the error count from wrk --latency output."""
    def latency(percent):
        m = re.search(r"^\s*%s%%\s+([\d.]+)(us|ms|s|m)\s*$" % percent, text, re.M)
        return float(m.group(1)) * UNITS_MS[m.group(2)] if m else float("nan")

    rps = re.search(r"^Requests/sec:\s+([\d.]+)", text, re.M)
    errors = 0
    m = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", text)
    if m:
        errors += sum(int(g) for g in m.groups())
    m = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
    if m:
        errors += int(m.group(1))
    return {
        "rps": float(rps.group(1)) if rps else float("nan"),
        "p50": latency(50),
        "p99": latency(99),
        "errors": errors,
    }


def run_wrk(port, args):
    command = ["wrk", "-t", str(args.threads), "-c", str(args.connections), "-d", "%ds" % args.duration,
               "--latency", "-H", "Connection: close", "http://127.0.0.1:%d/api/status" % port]
    result = subprocess.run(command, capture_output=True, text=True, timeout=args.duration + 60)
    if result.returncode != 0:
        raise RuntimeError("wrk failed: %s" % result.stderr)
    return parse_wrk(result.stdout)


def start_nginx(prefix, body):
    os.makedirs(os.path.join(prefix, "html", "api"))
    os.makedirs(os.path.join(prefix, "tmp"))
    with open(os.path.join(prefix, "html", "api", "status"), "wb") as f:
        f.write(body)
    # Run as root, nginx's workers serve as "nobody": they must read the prefix.
    for folder, _, files in os.walk(prefix):
        os.chmod(folder, 0o755)
        for name in files:
            os.chmod(os.path.join(folder, name), 0o644)
    port = free_port()
    conf = os.path.join(prefix, "nginx.conf")
    with open(conf, "w", encoding="ascii") as f:
        f.write(NGINX_CONF.format(workers=DAEMON_HTTP_THREADS, prefix=prefix, port=port))
    process = subprocess.Popen(["nginx", "-p", prefix, "-c", conf], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not can_connect(port):
        if process.poll() is not None or time.monotonic() > deadline:
            process.kill()
            with open(os.path.join(prefix, "error.log"), encoding="utf-8", errors="replace") as f:
                raise RuntimeError("nginx did not start: " + f.read())
        time.sleep(0.05)
    return process, port


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default=os.path.join(HERE, "..", "build", "release", "src", "tavru-matter-controller"))
    parser.add_argument("--duration", type=int, default=10, help="seconds of load per server")
    parser.add_argument("--connections", type=int, default=64)
    parser.add_argument("--threads", type=int, default=4, help="wrk threads")
    args = parser.parse_args()
    os.environ["TAVRU_DAEMON_BINARY"] = os.path.abspath(args.binary)
    for tool in ("wrk", "nginx"):
        if shutil.which(tool) is None:
            sys.exit("%s is missing: scripts/install-deps.sh --bench installs it" % tool)

    with Daemon({"log": {"level": "info"}}) as daemon:
        daemon.start()
        daemon.wait_listening()
        reply = http_wire.request(daemon.http_port, "GET", "/api/status")
        if reply is None or reply.status != 200:
            sys.exit("GET /api/status did not answer 200: %r" % reply)
        body = reply.body
        daemon_figures = run_wrk(daemon.http_port, args)

    prefix = tempfile.mkdtemp(prefix="tavru-bench-nginx-")
    nginx = None
    try:
        nginx, port = start_nginx(prefix, body)
        served = http_wire.request(port, "GET", "/api/status")
        if served is None or served.status != 200 or served.body != body:
            sys.exit("nginx does not serve the status body: %r" % served)
        nginx_figures = run_wrk(port, args)
    finally:
        if nginx is not None:
            nginx.terminate()
            try:
                nginx.wait(timeout=10)
            except subprocess.TimeoutExpired:
                nginx.kill()
                nginx.wait()
        shutil.rmtree(prefix, ignore_errors=True)

    print("GET /api/status, %d-byte body, %d connections, %d s each, Connection: close"
          % (len(body), args.connections, args.duration))
    for name, figures in (("daemon", daemon_figures), ("nginx", nginx_figures)):
        print("BENCH http_%s_rps %.0f" % (name, figures["rps"]))
        print("BENCH http_%s_p50_ms %.3f" % (name, figures["p50"]))
        print("BENCH http_%s_p99_ms %.3f" % (name, figures["p99"]))
        print("BENCH http_%s_errors %d" % (name, figures["errors"]))
    ratio = daemon_figures["rps"] / nginx_figures["rps"] if nginx_figures["rps"] else float("nan")
    print("BENCH http_daemon_to_nginx_rps_ratio %.3f" % ratio)
    print("BENCH http_status_body_bytes %d" % len(body))


if __name__ == "__main__":
    main()
