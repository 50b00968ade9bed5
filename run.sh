#!/usr/bin/env bash
# The main job: build Corvanth Portable and mount an image into a virtual drive.
set -euo pipefail
cd "$(dirname "$0")"
packages=(g++ cmake ninja-build pkg-config)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi
cmake --preset native >/dev/null
cmake --build --preset native --target corvanth >/dev/null
exec build/native/bin/corvanth "$@"
