#!/usr/bin/env bash
# Builds what the benchmarks need (the release build, with the benchmark
# programs), runs every benchmark and prints one table of all their figures.
# Each benchmark prints lines `BENCH <name> <value>` on standard output; its
# whole output goes to standard error as it runs. --trials also runs the fault
# trials under bench/faults/. Ends non-zero when a benchmark failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

trials=0
for arg in "$@"; do
  case "$arg" in
    --trials) trials=1 ;;
    -h|--help)
      echo "usage: scripts/bench.sh [--trials]"
      exit 0 ;;
    *)
      echo "unknown argument: $arg (usage: scripts/bench.sh [--trials])" >&2
      exit 2 ;;
  esac
done

"$root/scripts/install-deps.sh" --bench >&2

targets="tavru-matter-controller event_latency_bench scale_bench"
if [ -f "$root/bench/recovery/CMakeLists.txt" ]; then
  targets="$targets recovery_bench"
fi
build_dir="$(SANITIZE=0 BUILD_DIR="${BUILD_DIR:-$root/build/release}" \
  CMAKE_ARGS="${CMAKE_ARGS:-} -DTAVRU_BENCH=ON" BUILD_TARGETS="$targets" \
  "$root/scripts/build.sh" | tail -n 1)"
daemon="$build_dir/src/tavru-matter-controller"
python=/usr/bin/python3

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=()

# run NAME COMMAND...: runs one benchmark, keeping its BENCH lines.
run() {
  local name="$1"
  shift
  echo "== $name: $*" >&2
  local status=0
  TAVRU_DAEMON_BINARY="$daemon" TAVRU_BUILD_DIR="$build_dir" "$@" >"$work/$name.out" || status=$?
  cat "$work/$name.out" >&2
  grep -E '^BENCH [^ ]+ [^ ]+$' "$work/$name.out" | sed "s/^BENCH /$name /" >>"$work/figures" || true
  if [ "$status" -ne 0 ]; then
    echo "== $name failed with status $status" >&2
    failed+=("$name")
  fi
}

run http_wrk "$python" "$root/bench/http_wrk.py" "$daemon"
run startup "$python" "$root/bench/startup.py" "$daemon"
run http_latency "$python" "$root/bench/http_latency.py" "$daemon" --requests 200
run status_truth "$python" "$root/bench/status_truth.py"
run ws_memory "$python" "$root/bench/ws_memory.py" "$daemon"
run event_latency "$build_dir/bench/event_latency_bench"
run scale "$build_dir/bench/scale_bench"
# matter.js lights in namespaces (BENCH_REALDEV_DEVICES of them, 50 by default); skips itself without root or Node.js.
run realdev_reregistration "$python" "$root/bench/realdev_reregistration.py" "$daemon"
recovery="$(find "$build_dir" -name recovery_bench -type f -perm -u+x 2>/dev/null | head -n 1)"
if [ -n "$recovery" ]; then
  run recovery "$recovery"
fi
if [ "$trials" = "1" ]; then
  for trial in "$root"/bench/faults/*; do
    [ -f "$trial" ] || continue
    case "$trial" in
      *.py) run "faults-$(basename "$trial")" "$python" "$trial" ;;
      *.sh) run "faults-$(basename "$trial")" bash "$trial" ;;
      *) [ -x "$trial" ] && run "faults-$(basename "$trial")" "$trial" ;;
    esac
  done
fi

echo
printf '%-24s %-44s %s\n' "benchmark" "figure" "value"
printf '%-24s %-44s %s\n' "---------" "------" "-----"
if [ -f "$work/figures" ]; then
  while read -r bench figure value; do
    printf '%-24s %-44s %s\n' "$bench" "$figure" "$value"
  done <"$work/figures"
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo
  echo "failed: ${failed[*]}"
  exit 1
fi
