#!/usr/bin/env bash
# Runs one fuzz target on its corpus (and dictionary) for a number of seconds, single job, with
# address and undefined-behaviour checks and a memory limit, and prints what it did:
#   fuzz/run.sh TARGET SECONDS
# New inputs go to a scratch corpus under build/fuzz/corpus/TARGET (the checked-in corpus is
# only read); a crash is written to build/fuzz/findings/TARGET/.
# FUZZ_BUILD names another build folder inside the checkout (default: build/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# != 2)); then
  echo "usage: fuzz/run.sh TARGET SECONDS" >&2
  exit 2
fi
target=$1 seconds=$2
# Paths are absolute: a target may change its working folder.
build=$PWD/${FUZZ_BUILD:-build/fuzz}
binary=$build/bin/fuzz_$target
if [ ! -x "$binary" ]; then
  echo "no $binary: cmake --preset fuzz && cmake --build build/fuzz --target fuzz_$target" >&2
  exit 2
fi

scratch=$build/corpus/$target findings=$build/findings/$target
mkdir -p "$scratch" "$findings"
args=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=25 -max_len=65536
  -print_final_stats=1 -artifact_prefix="$findings/")
[ -f "fuzz/dict/$target.dict" ] && args+=(-dict="$PWD/fuzz/dict/$target.dict")
seeds=()
[ -d "fuzz/corpus/$target" ] && seeds+=("$PWD/fuzz/corpus/$target")

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
log=$build/fuzz-$target.log
status=0
"$binary" "${args[@]}" "$scratch" "${seeds[@]}" >"$log" 2>&1 || status=$?

# The last status line has the coverage; the final statistics the executions.
cov=$(grep -Eo 'cov: [0-9]+' "$log" | tail -1 | grep -Eo '[0-9]+' || echo 0)
runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' || echo 0)
echo "$target: $runs executions, $cov edges covered in ${seconds}s"
if ((status != 0)); then
  grep -E 'ERROR|runtime error|SUMMARY|Test unit written' "$log" | head -20 >&2 || true
  echo "$target: FAILED (exit $status), log in $log" >&2
fi
exit "$status"
