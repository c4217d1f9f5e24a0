#!/usr/bin/env bash
# Shows the daemon with a real Matter device: a matter.js on/off light in a
# network namespace of its own, linked by a bridge to the daemon's namespace,
# is paired through the HTTP API, provisioned for the application "demo" and
# toggled, while a WebSocket client of "demo" prints every event it receives.
# The namespaces and processes it made are removed when it ends, however it
# ends; its folder under /tmp (the daemon's logs and output, the light's log,
# the storage) is kept for reading and named at the end.
#
# Needs root (network namespaces), Node.js 20 or later with the matter.js
# package installed (scripts/install-deps.sh), and Debian's python3 with
# python3-requests and python3-websockets. The daemon binary is
# $TAVRU_DAEMON_BINARY, else build/release/src/tavru-matter-controller (built
# with scripts/build.sh when missing).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
python=/usr/bin/python3

if [ "$(id -u)" -ne 0 ]; then
  echo "demo.sh needs root: it creates network namespaces for the daemon and the light (run it with sudo)" >&2
  exit 1
fi
if ! command -v node >/dev/null || ! node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 20 ? 0 : 1)'; then
  echo "demo.sh needs Node.js 20 or later" >&2
  exit 1
fi
if [ ! -f "$root/tests/matterjs/node_modules/@matter/main/package.json" ]; then
  echo "the matter.js package is not installed: run scripts/install-deps.sh" >&2
  exit 1
fi
if ! "$python" -c 'import requests, websockets' 2>/dev/null; then
  echo "demo.sh needs python3-requests and python3-websockets (scripts/install-deps.sh installs them)" >&2
  exit 1
fi

binary="${TAVRU_DAEMON_BINARY:-$root/build/release/src/tavru-matter-controller}"
if [ ! -x "$binary" ]; then
  echo "building the daemon..."
  BUILD_TARGETS=tavru-matter-controller SANITIZE=0 "$root/scripts/build.sh" >/dev/null
fi

tag="$$"
ctl="tavru-demo-ctl-$tag"
dev="tavru-demo-light-$tag"
work="$(mktemp -d /tmp/tavru-demo.XXXXXX)"
pids=()

cleanup() {
  set +e
  for pid in "${pids[@]}"; do
    kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  ip netns del "$dev" 2>/dev/null
  ip netns del "$ctl" 2>/dev/null
  echo "== the demo's files are kept in $work (daemon logs in $work/logs; remove with: rm -rf $work)"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

in_ctl() { ip netns exec "$ctl" "$@"; }

echo "== network: the daemon in $ctl on bridge br0, the light in $dev"
ip netns add "$ctl"
ip netns add "$dev"
ip -n "$ctl" link set lo up
ip -n "$ctl" link add br0 type bridge mcast_snooping 0
ip -n "$ctl" link set br0 up
ip -n "$ctl" addr add 10.77.0.1/24 dev br0
ip -n "$ctl" addr add fd00:77::1/64 dev br0 nodad
ip -n "$ctl" link add vlight type veth peer name eth0 netns "$dev"
ip -n "$ctl" link set vlight master br0
ip -n "$ctl" link set vlight up
ip -n "$dev" link set lo up
ip -n "$dev" addr add 10.77.0.2/24 dev eth0
ip -n "$dev" addr add fd00:77::2/64 dev eth0 nodad
ip -n "$dev" link set eth0 up

echo "== the light: matter.js, passcode 20202021, discriminator 3840"
setsid ip netns exec "$dev" node "$root/tests/matterjs/devices/device.mjs" light "$work/light" 20202021 3840 5540 \
  </dev/null >"$work/light.log" 2>&1 &
pids+=("$!")

echo "== the daemon: HTTP 127.0.0.1:18510, WebSocket 127.0.0.1:18520 inside $ctl; logs in $work/logs"
mkdir -p "$work/storage/attestation/paa-trust-store"
(cd "$root/tests/matterjs" && node devices/test-paa.mjs "$work/storage/attestation/paa-trust-store/matter-test-paa.der")
cat >"$work/config.json" <<EOF
{
  "log": {"folder": "$work/logs", "level": "info"},
  "matter": {"storageDirectory": {"folder": "$work/storage"}, "mdns": {"interfaces": ["br0"]}}
}
EOF
(umask 077 && exec setsid ip netns exec "$ctl" "$binary" -c "$work/config.json" >"$work/daemon.out" 2>"$work/daemon.err") &
daemon_pid="$!"
pids+=("$daemon_pid")
light_pid="${pids[0]}"

# Waits for the light's ready line and the daemon's health check (GET
# /api/status); a process that ends first ends the demo with its reason.
ready=
for _ in $(seq 1 150); do
  if ! kill -0 "$daemon_pid" 2>/dev/null; then
    code=0
    wait "$daemon_pid" || code=$?
    echo "the daemon exited at start-up (exit code $code):" >&2
    sed 's/^/   /' "$work/daemon.err" >&2
    if [ -d "$work/logs" ]; then
      echo "its logs: $work/logs (error.log first); its console output: $work/daemon.out" >&2
    else
      echo "its console output: $work/daemon.out (it ended before making its log folder)" >&2
    fi
    exit 1
  fi
  if ! kill -0 "$light_pid" 2>/dev/null; then
    echo "the light exited at start-up; its log, $work/light.log, ends:" >&2
    tail -20 "$work/light.log" >&2
    exit 1
  fi
  if grep -q '"event":"ready"' "$work/light.log" 2>/dev/null && in_ctl curl -sf -o /dev/null http://127.0.0.1:18510/api/status; then
    ready=1
    break
  fi
  sleep 0.2
done
if [ -z "$ready" ]; then
  echo "the light or the daemon was not ready within 30 s; logs: $work/light.log, $work/logs" >&2
  exit 1
fi
manual="$(grep -o '"manual":"[0-9]*"' "$work/light.log" | head -1 | cut -d'"' -f4)"
echo "   light advertises manual code $manual"

in_ctl "$python" - "$manual" <<'EOF'
import asyncio, json, sys, time
import requests, websockets

HTTP = "http://127.0.0.1:18510"
NODE = 1

def post(path, body, timeout=30):
    try:
        r = requests.post(HTTP + path, json=body, timeout=timeout)
    except requests.RequestException as e:
        print("-> POST %s: no answer from the daemon: %s" % (path, e), file=sys.stderr)
        raise SystemExit(1)
    print("-> POST %s %s\n<- %d %s" % (path, json.dumps(body), r.status_code, r.text))
    return r

async def main():
    try:
        ws = await websockets.connect("ws://127.0.0.1:18520/", extra_headers={"x-source": "demo"})
    except (OSError, websockets.exceptions.WebSocketException) as e:
        print("the daemon's WebSocket server did not take the connection: %s" % e, file=sys.stderr)
        return 1
    try:
        async def show():
            async for message in ws:
                print("   ws event: %s" % message)
        printer = asyncio.ensure_future(show())
        loop = asyncio.get_running_loop()
        r = await loop.run_in_executor(None, lambda: post("/api/v1/pairing/code",
                                                          {"payload": sys.argv[1], "nodeId": NODE, "app": "demo"}, 200))
        if r.status_code != 200:
            print("pairing failed; the demo ends here (the daemon's commission-flow.log tells why)", file=sys.stderr)
            return 1
        await loop.run_in_executor(None, lambda: post("/api/v1/pairing/provision", {"nodeId": NODE, "app": "demo"}))
        await asyncio.sleep(3)
        for _ in range(3):
            await loop.run_in_executor(None, lambda: post("/api/v1/onoff/toggle", {"nodeId": NODE}))
            await asyncio.sleep(2)
        printer.cancel()
        return 0
    finally:
        await ws.close()

sys.exit(asyncio.run(main()))
EOF
echo "== done; cleaning up"
