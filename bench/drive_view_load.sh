#!/bin/sh
# Eight readers on every file of a mounted drive for a long run (30 s unless SECONDS_TO_RUN says
# otherwise), and 500 mounts and unmounts with a read each; prints the bytes read, the failures,
# and the service's open files and resident memory before and after the cycles.
# Usage: bench/drive_view_load.sh [BUILD_DIR]   (default build/native)
set -eu
build=${1:-build/native}
CORVANTH_LOAD_SECONDS=${SECONDS_TO_RUN:-30} exec "$build/bin/test_faults" --gtest_filter='Load.*'
