#!/usr/bin/python3
"""Throughput, latency and CPU per request of GET /api/status under wrk,
beside nginx serving a static file of the same size, both with "Connection:
close" (the daemon keeps no connection alive). Prints `BENCH <name> <value>`
lines; asserts nothing.

    /usr/bin/python3 bench/http_wrk.py [DAEMON_BINARY] [--duration S] [--connections N] [--threads N]

CPU per request is the server's user+system time (/proc/<pid>/stat, all its
threads; for nginx the master and its workers) over the run divided by the
requests wrk completed. wrk's own CPU time is reported too: it runs with
enough threads (8 by default) that none of them is saturated, so the servers,
not wrk, set the pace; the output says whether that held.

The daemon runs on its own temporary folder and a free loopback port at log
level "info"; nginx runs from a temporary prefix on another loopback port with
as many workers as the daemon has HTTP threads. Run as root, both share a
private network namespace with wrk (see tests/blackbox/daemon.py).
"""

import argparse
import os
import re
import resource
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

# wrk threads busier than this share of the run may be what limits the rate.
WRK_SATURATED = 0.9

UNITS_MS = {"us": 0.001, "ms": 1.0, "s": 1000.0, "m": 60000.0}


def parse_wrk(text):
    """Requests per second and completed, p50 and p99 in ms and the error count from wrk --latency output."""
    def latency(percent):
        m = re.search(r"^\s*%s%%\s+([\d.]+)(us|ms|s|m)\s*$" % percent, text, re.M)
        return float(m.group(1)) * UNITS_MS[m.group(2)] if m else float("nan")

    rps = re.search(r"^Requests/sec:\s+([\d.]+)", text, re.M)
    done = re.search(r"^\s*(\d+) requests in ", text, re.M)
    errors = 0
    m = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", text)
    if m:
        errors += sum(int(g) for g in m.groups())
    m = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
    if m:
        errors += int(m.group(1))
    return {
        "rps": float(rps.group(1)) if rps else float("nan"),
        "requests": int(done.group(1)) if done else 0,
        "p50": latency(50),
        "p99": latency(99),
        "errors": errors,
    }


CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pids):
    """User plus system CPU seconds of the processes (all their threads) so far."""
    total = 0
    for pid in pids:
        with open("/proc/%d/stat" % pid, encoding="ascii") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        total += int(fields[11]) + int(fields[12])  # utime, stime
    return total / CLOCK_TICKS


def children(pid):
    """Direct child processes of pid (nginx's workers)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry, encoding="ascii") as f:
                if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                    found.append(int(entry))
        except (OSError, ValueError, IndexError):
            pass
    return found


def run_wrk(port, args, pids):
    command = ["wrk", "-t", str(args.threads), "-c", str(args.connections), "-d", "%ds" % args.duration,
               "--latency", "-H", "Connection: close", "http://127.0.0.1:%d/api/status" % port]
    server_before = cpu_seconds(pids)
    # Only wrk is reaped during the run, so the children's usage grows by its CPU time alone.
    reaped_before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        out, err = process.communicate(timeout=args.duration + 60)
    except subprocess.TimeoutExpired:
        process.kill()
        raise
    elapsed = time.monotonic() - started
    server_cpu = cpu_seconds(pids) - server_before
    reaped = resource.getrusage(resource.RUSAGE_CHILDREN)
    wrk_cpu = (reaped.ru_utime + reaped.ru_stime) - (reaped_before.ru_utime + reaped_before.ru_stime)
    if process.returncode != 0:
        raise RuntimeError("wrk failed: %s" % err)
    figures = parse_wrk(out)
    figures["cpu_us_per_request"] = server_cpu * 1e6 / figures["requests"] if figures["requests"] else float("nan")
    figures["server_cores"] = server_cpu / elapsed
    # Share of wrk's threads' time spent on CPU: near 1 would mean wrk set the pace.
    figures["wrk_thread_load"] = wrk_cpu / (elapsed * args.threads)
    return figures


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
    parser.add_argument("--threads", type=int, default=8, help="wrk threads")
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
        daemon_figures = run_wrk(daemon.http_port, args, [daemon.process.pid])

    prefix = tempfile.mkdtemp(prefix="tavru-bench-nginx-")
    nginx = None
    try:
        nginx, port = start_nginx(prefix, body)
        served = http_wire.request(port, "GET", "/api/status")
        if served is None or served.status != 200 or served.body != body:
            sys.exit("nginx does not serve the status body: %r" % served)
        nginx_figures = run_wrk(port, args, [nginx.pid] + children(nginx.pid))
    finally:
        if nginx is not None:
            nginx.terminate()
            try:
                nginx.wait(timeout=10)
            except subprocess.TimeoutExpired:
                nginx.kill()
                nginx.wait()
        shutil.rmtree(prefix, ignore_errors=True)

    print("GET /api/status, %d-byte body, %d connections, %d s each, Connection: close, wrk with %d threads"
          % (len(body), args.connections, args.duration, args.threads))
    for name, figures in (("daemon", daemon_figures), ("nginx", nginx_figures)):
        load = figures["wrk_thread_load"]
        print("wrk against %s: its threads were on CPU %.0f%% of the time, %s" % (
            name, 100 * load, "so wrk was not the limit" if load < WRK_SATURATED else "so wrk MAY HAVE BEEN THE LIMIT (raise --threads)"))
    for name, figures in (("daemon", daemon_figures), ("nginx", nginx_figures)):
        print("BENCH http_%s_rps %.0f" % (name, figures["rps"]))
        print("BENCH http_%s_p50_ms %.3f" % (name, figures["p50"]))
        print("BENCH http_%s_p99_ms %.3f" % (name, figures["p99"]))
        print("BENCH http_%s_errors %d" % (name, figures["errors"]))
        print("BENCH http_%s_cpu_us_per_request %.1f" % (name, figures["cpu_us_per_request"]))
        print("BENCH http_%s_cpu_cores %.2f" % (name, figures["server_cores"]))
        print("BENCH http_%s_wrk_thread_load %.2f" % (name, figures["wrk_thread_load"]))

    def ratio(key):
        return daemon_figures[key] / nginx_figures[key] if nginx_figures[key] else float("nan")

    print("BENCH http_daemon_to_nginx_rps_ratio %.3f" % ratio("rps"))
    print("BENCH http_daemon_to_nginx_cpu_per_request_ratio %.3f" % ratio("cpu_us_per_request"))
    print("BENCH http_status_body_bytes %d" % len(body))


if __name__ == "__main__":
    main()
