#!/usr/bin/env bash
# Checks of the Windows build under Wine, where no driver is installed: the Win32 layer works,
# and command-line requests without a driver do nothing and end with exit code 0.
set -euo pipefail
bin=${1:?usage: wine_checks.sh BUILD_BIN_DIR}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
run() { timeout 300 wine "$@"; }

echo "-- win32 layer"
run "$bin/corvanth-win32-smoke.exe"

echo "-- command line without a driver"
key='HKCU\Software\Corvanth\Stat'
run reg add "$key" /v 3 /t REG_SZ /d 'C:\images\kept.iso' /f >/dev/null
printf 'not an image' > "$bin/x.iso"
status=0
run "$bin/corvanth.exe" -m "$bin/x.iso" >/dev/null 2>&1 || status=$?
[ "$status" -eq 0 ] || { echo "FAILED: corvanth.exe -m x.iso exited with $status"; exit 1; }
status=0
run "$bin/corvanth.exe" -u >/dev/null 2>&1 || status=$?
[ "$status" -eq 0 ] || { echo "FAILED: corvanth.exe -u exited with $status"; exit 1; }
if ! run reg query "$key" /v 3 2>/dev/null | tr -d '\r' | grep -q 'C:\\images\\kept.iso'; then
  echo "FAILED: corvanth.exe -u without a driver changed the mount record"
  exit 1
fi
run reg delete "$key" /f >/dev/null 2>&1 || true
echo "ok: -m and -u without a driver mount nothing, exit 0 and keep the record"
