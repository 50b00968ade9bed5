#!/usr/bin/env bash
# The one test command: installs what is missing, builds the Linux, sanitizer and Windows
# builds, checks the formatting, runs the Windows smoke check under Wine, replays and runs the
# fuzz targets, then every test.
set -euo pipefail
cd "$(dirname "$0")"

source scripts/packages.sh
install_missing "${build_packages[@]}" "${test_packages[@]}"

echo "== Formatting"
mapfile -t sources < <(git ls-files '*.cpp' '*.h' 2>/dev/null || true)
if ((${#sources[@]})); then
  clang-format --dry-run --Werror "${sources[@]}"
fi

echo "== Layers: the folders include only downward"
python3 scripts/layers.py

for preset in native asan mingw; do
  echo "== Build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

echo "== Windows build under Wine"
export WINEPREFIX="$PWD/build/wine"
xvfb-run -a tests/win32/wine_checks.sh build/mingw/bin

# --- Fuzzing: every parser's corpus and regression inputs replayed, then each target briefly --
echo "== Fuzzing: corpora, regressions, 15 seconds per target"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
fuzz/replay.sh 15
# --- end of fuzzing ----------------------------------------------------------------------------

echo "== Tests: asan"
ctest --preset asan
echo "== Tests: native"
ctest --preset native
