#!/usr/bin/env bash
# The one test command: installs what is missing, builds the Linux, sanitizer and Windows
# builds, checks the formatting, runs the Windows smoke check under Wine, then every test.
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  g++ clang clang-format cmake ninja-build pkg-config
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 xvfb xauth
  libgtest-dev libgmock-dev libbenchmark-dev
  flac wavpack ffmpeg libflac-dev libavcodec-dev libavutil-dev
  zlib1g-dev libbz2-dev xorriso genisoimage ccd2iso mdf2iso nrg2iso iat
  nlohmann-json3-dev
  udftools p7zip-full
  bchunk sox
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

echo "== Formatting"
mapfile -t sources < <(git ls-files '*.cpp' '*.h' 2>/dev/null || true)
if ((${#sources[@]})); then
  clang-format --dry-run --Werror "${sources[@]}"
fi

for preset in native asan mingw; do
  echo "== Build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

echo "== Windows build under Wine"
export WINEPREFIX="$PWD/build/wine"
xvfb-run -a tests/win32/wine_checks.sh build/mingw/bin

echo "== Tests: asan"
ctest --preset asan
echo "== Tests: native"
ctest --preset native
