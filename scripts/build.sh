#!/usr/bin/env bash
# Configures and builds into BUILD_DIR (default build/release).
# SANITIZE=1 builds with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

sanitize="${SANITIZE:-0}"
if [ "$sanitize" = "1" ]; then
  build_dir="${BUILD_DIR:-$root/build/sanitize}"
  san_flag=ON
else
  build_dir="${BUILD_DIR:-$root/build/release}"
  san_flag=OFF
fi
cmake -S "$root" -B "$build_dir" -G Ninja -DTAVRU_SANITIZE="$san_flag" ${CMAKE_ARGS:-} >&2
cmake --build "$build_dir" --parallel "${JOBS:-$(nproc)}" ${BUILD_TARGETS:+--target $BUILD_TARGETS} >&2
echo "$build_dir"
