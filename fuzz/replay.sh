#!/usr/bin/env bash
# Replays every checked-in input of every fuzz target (its corpus and its regressions) once,
# then, when given a number of seconds, runs each target that long:
#   fuzz/replay.sh [SECONDS]
# Stops at the first target that fails. Expects the fuzz preset to be built.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$PWD/${FUZZ_BUILD:-build/fuzz}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

targets=()
for src in fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
for target in "${targets[@]}"; do
  inputs=()
  for dir in "$PWD/fuzz/corpus/$target" "$PWD/fuzz/regressions/$target"; do
    [ -d "$dir" ] && inputs+=("$dir")
  done
  ((${#inputs[@]})) || continue
  # -runs=0 only runs the inputs given.
  if ! "$build/bin/fuzz_$target" -runs=0 -rss_limit_mb=2048 -timeout=25 "${inputs[@]}" \
    >"$build/replay-$target.log" 2>&1; then
    tail -30 "$build/replay-$target.log" >&2
    echo "replay of $target failed" >&2
    exit 1
  fi
  echo "$target: $(find "${inputs[@]}" -type f | wc -l) inputs replayed"
done
if (($# == 1)); then
  for target in "${targets[@]}"; do fuzz/run.sh "$target" "$1"; done
fi
