#!/usr/bin/env bash
# Builds and runs every test: first a plain build, then one under
# AddressSanitizer and UndefinedBehaviorSanitizer. SKIP_SANITIZE=1 runs only
# the first. After the first, every fuzz target runs briefly (scripts/fuzz.sh,
# built at -O0 for a quick build; SKIP_FUZZ=1 leaves that out).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${JOBS:-$(nproc)}"

run_suite() {
  local build_dir="$1"
  ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 600
}

build_dir="$(SANITIZE=0 "$root/scripts/build.sh" | tail -n 1)"
run_suite "$build_dir"
[ "${SKIP_FUZZ:-0}" = "1" ] || FUZZ_OPTIMIZE="${FUZZ_OPTIMIZE:--O0}" "$root/scripts/fuzz.sh"

if [ "${SKIP_SANITIZE:-0}" != "1" ]; then
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  san_dir="$(SANITIZE=1 "$root/scripts/build.sh" | tail -n 1)"
  run_suite "$san_dir"
fi
