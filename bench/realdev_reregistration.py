#!/usr/bin/python3
"""Pairing and re-registration of many matter.js lights, each in a network
namespace of its own on one bridge (tests/blackbox/realdev.py). Prints
`BENCH <name> <value>` lines; asserts nothing.

    /usr/bin/python3 bench/realdev_reregistration.py [DAEMON_BINARY] [--devices N]

Every light is paired by its QR code (whose long discriminator is its own) and provisioned, one after the other
(the pairing time per device is the HTTP pairing call). The daemon is then
ended and started again on the same storage, the application registers all
nodes at once, and the time until every node reads Online is measured. Needs
root, network namespaces, Node.js 20 or later and the installed matter.js
package; about 100 MB of memory per light.
"""

import argparse
import os
import statistics
import sys
import tempfile
import shutil
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "blackbox"))

import requests  # noqa: E402

import daemon as daemon_module  # noqa: E402
import realdev  # noqa: E402

APP = "bench-rereg"
FIRST_NODE = 1000


def http(d, method, path, body=None, params=None, timeout=200.0):
    r = requests.request(method, "http://127.0.0.1:%d%s" % (d.http_port, path), json=body, params=params, timeout=timeout)
    try:
        return r.status_code, r.json()
    except ValueError:
        return r.status_code, r.text


def online(d, node):
    status, body = http(d, "GET", "/api/v1/device-status", params={"nodeId": node, "fresh": "false"}, timeout=10)
    return status == 200 and isinstance(body, dict) and body.get("isOnline") is True


def wait_all_online(d, nodes, timeout):
    """Seconds until every node reads Online, or None."""
    started = time.perf_counter()
    pending = set(nodes)
    while pending and time.perf_counter() - started < timeout:
        pending = {n for n in pending if not online(d, n)}
        if pending:
            time.sleep(0.05)
    return None if pending else time.perf_counter() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("daemon", nargs="?", default=os.environ.get("TAVRU_DAEMON_BINARY", ""))
    parser.add_argument("--devices", type=int, default=int(os.environ.get("BENCH_REALDEV_DEVICES", "50")))
    parser.add_argument("--online-timeout", type=float, default=300.0)
    args = parser.parse_args()
    if args.daemon:
        os.environ["TAVRU_DAEMON_BINARY"] = os.path.abspath(args.daemon)
    missing = realdev.missing_requirement()
    if missing:
        print("skipped: %s" % missing)
        return 0

    workdir = tempfile.mkdtemp(prefix="tavru-bench-rereg-")
    network = realdev.DeviceNetwork()
    devices = []
    d = None
    try:
        for index in range(args.devices):
            ns = network.add_namespace()
            device = realdev.MatterJsDevice("light", ns, os.path.join(workdir, "light%d" % index),
                                            passcode=20202021 + index * 7,
                                            discriminator=0x100 + index)
            devices.append(device.start())
        config = daemon_module.deep_merge(realdev.FAST_TIMINGS, {"matter": {"mdns": {"interfaces": [network.bridge]}}})
        config = daemon_module.deep_merge(config, {"log": {"level": "info"}})
        d = daemon_module.Daemon(config)
        realdev.write_test_paa(os.path.join(d.storage_dir, "attestation", "paa-trust-store"))
        d.start()
        d.wait_listening()
        d.wait_for_log("matter", "MatterCommissioner initialized successfully")
        for device in devices:
            device.wait_ready(timeout=180)

        nodes, pairing = [], []
        for index, device in enumerate(devices):
            node = FIRST_NODE + index
            started = time.perf_counter()
            status, body = http(d, "POST", "/api/v1/pairing/code", {"payload": device.qr, "nodeId": node, "app": APP})
            elapsed = time.perf_counter() - started
            if status != 200:
                print("pairing light %d failed: %d %r" % (index, status, body), file=sys.stderr)
                continue
            pairing.append(elapsed)
            status, body = http(d, "POST", "/api/v1/pairing/provision", {"nodeId": node, "app": APP})
            if status == 200:
                nodes.append(node)
        print("BENCH realdev_devices %d" % args.devices)
        print("BENCH realdev_paired %d" % len(pairing))
        if pairing:
            print("BENCH realdev_pairing_ms_median %d" % round(statistics.median(pairing) * 1000))
            print("BENCH realdev_pairing_ms_mean %d" % round(statistics.mean(pairing) * 1000))
            print("BENCH realdev_pairing_ms_max %d" % round(max(pairing) * 1000))
        first = wait_all_online(d, nodes, args.online_timeout)
        if first is not None:
            print("BENCH realdev_first_registration_all_online_ms %d" % round(first * 1000))

        # A restart: registrations live as long as the process, so the application registers again.
        d.stop()
        d.start()
        d.wait_listening()
        d.wait_for_log("matter", "MatterCommissioner initialized successfully")
        started = time.perf_counter()
        status, body = http(d, "PUT", "/api/v1/register-devices", {"app": APP, "nodeIds": nodes})
        if status != 200:
            print("registration failed: %d %r" % (status, body), file=sys.stderr)
            return 1
        elapsed = wait_all_online(d, nodes, args.online_timeout)
        if elapsed is None:
            print("BENCH realdev_reregistration_all_online_ms timeout")
        else:
            print("BENCH realdev_reregistration_all_online_ms %d" % round((time.perf_counter() - started) * 1000))
        sys.stdout.flush()
    finally:
        if d is not None:
            d.close(check_logs=False)
        threads = [threading.Thread(target=device.kill) for device in devices]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        network.close()
        shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
