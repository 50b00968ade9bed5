#!/usr/bin/env bash
# The main job: set up, build, and mount an image into virtual drive 0, then show the drives.
#   ./run.sh [IMAGE]    without IMAGE a small sample disc is made and mounted
set -euo pipefail
# A relative IMAGE is named from where the script was called.
image=${1:-}
if [ -n "$image" ]; then
  [ -e "$image" ] || { echo "No such image: $image" >&2; exit 1; }
  image=$(realpath "$image")
fi
cd "$(dirname "$0")"

source scripts/packages.sh
install_missing "${build_packages[@]}"

echo "Building (the first build takes a few minutes)..."
cmake --preset native >/dev/null
cmake --build --preset native --target corvanth corvanth-vdrive

if [ -z "$image" ]; then
  sample=build/sample
  mkdir -p "$sample/disc"
  printf 'A sample disc made by Corvanth Portable.\n' > "$sample/disc/README.TXT"
  genisoimage -quiet -V SAMPLE -J -r -o "$sample/sample.iso" "$sample/disc"
  image=$sample/sample.iso
fi

echo "Mounting $image into drive 0"
build/native/bin/corvanth -m:0 "$image"
build/native/bin/corvanth
