#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for a number of seconds each, several at a time,
# and prints a table of what each did:
#   fuzz/campaign.sh SECONDS JOBS [TARGET...]
# Each target runs through fuzz/run.sh; a target stops at its first finding, which is kept
# under the build folder's findings/TARGET/. Expects the fuzz preset to be built.
set -uo pipefail
cd "$(dirname "$0")/.."
if (($# < 2)); then
  echo "usage: fuzz/campaign.sh SECONDS JOBS [TARGET...]" >&2
  exit 2
fi
seconds=$1 jobs=$2
shift 2
targets=("$@")
if ((${#targets[@]} == 0)); then
  for src in fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
build=$PWD/${FUZZ_BUILD:-build/fuzz}
results=$build/campaign
mkdir -p "$results"

printf '%s\n' "${targets[@]}" |
  xargs -P "$jobs" -I{} sh -c 'fuzz/run.sh "$1" "$2" >"$3/$1.out" 2>&1; echo $? >"$3/$1.status"' \
    _ {} "$seconds" "$results"

failed=0
printf '| target | executions | edges covered | findings | result |\n|---|---:|---:|---:|---|\n'
for target in "${targets[@]}"; do
  line=$(head -1 "$results/$target.out")
  runs=$(sed -nE 's/^[^:]+: ([0-9]+) executions.*/\1/p' <<<"$line")
  cov=$(sed -nE 's/.* ([0-9]+) edges covered.*/\1/p' <<<"$line")
  # Crashes, leaks, timeouts and memory blow-ups; a slow unit (over 10 s once, as a loaded
  # machine may make any input) is kept but not counted.
  found=$(find "$build/findings/$target" -type f \( -name 'crash-*' -o -name 'leak-*' \
    -o -name 'timeout-*' -o -name 'oom-*' \) 2>/dev/null | wc -l)
  status=$(cat "$results/$target.status")
  result=clean
  if ((status != 0)); then result="failed (exit $status)" failed=1; fi
  printf '| %s | %s | %s | %s | %s |\n' "$target" "$runs" "$cov" "$found" "$result"
done
exit "$failed"
