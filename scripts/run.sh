#!/usr/bin/env bash
# Builds the daemon and runs it in the foreground; arguments go to the daemon
# (for example: scripts/run.sh -c /etc/tavru/config.json).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$(BUILD_TARGETS=tavru-matter-controller "$root/scripts/build.sh" | tail -n 1)"
exec "$build_dir/src/tavru-matter-controller" "$@"
