#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into FUZZ_BUILD_DIR (default
# build/fuzz) and runs each for FUZZ_SECONDS (default 15) on its seed corpus
# in tests/fuzz/corpus/<target>. New inputs a run finds are kept in
# <build dir>/corpus/<target> and feed the next run; a crashing input is
# written to <build dir>/artifacts/<target>/. FUZZ_TARGETS="a b" limits the
# targets; FUZZ_JOBS=N runs N fuzzing processes per target; FUZZ_OPTIMIZE
# (default -O1) is the tree's optimisation flag. Exits non-zero
# when any target crashed, leaked, timed out or failed to start.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

build_dir="${FUZZ_BUILD_DIR:-$root/build/fuzz}"
seconds="${FUZZ_SECONDS:-15}"
CC=clang CXX=clang++ cmake -S "$root" -B "$build_dir" -G Ninja -DTAVRU_FUZZ=ON -DTAVRU_FUZZ_OPTIMIZE="${FUZZ_OPTIMIZE:--O1}" ${CMAKE_ARGS:-} >&2
cmake --build "$build_dir" --parallel "${JOBS:-$(nproc)}" --target fuzzers >&2

seeds="$root/tests/fuzz/corpus"
if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  targets=()
  for dir in "$seeds"/*/; do targets+=("$(basename "$dir")"); done
fi

# The store and configuration targets write a file per input: keep that in memory.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=()
for target in "${targets[@]}"; do
  binary="$build_dir/tests/fuzz/$target"
  corpus="$build_dir/corpus/$target"
  artifacts="$build_dir/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts")
  dict="$root/tests/fuzz/dict/$target.dict"
  [ -f "$dict" ] && options+=(-dict="$dict")
  if [ "${FUZZ_JOBS:-1}" -gt 1 ]; then
    options+=(-fork="$FUZZ_JOBS")
  fi
  echo "== $target: ${seconds}s" >&2
  # The first folder takes the new inputs; the committed seeds stay as they are.
  if ! "$binary" "${options[@]}" "$corpus" "$seeds/$target" >"$build_dir/$target.log" 2>&1; then
    failed+=("$target")
    tail -n 60 "$build_dir/$target.log" >&2
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$build_dir/$target.log" | sed "s/^/  $target /" >&2 || true
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $build_dir/artifacts/)" >&2
  exit 1
fi
echo "fuzzing: no faults in ${#targets[@]} targets" >&2
