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

echo "-- main window without a driver, and screenshots"
# The program runs on a Wine desktop of its own, where Wine draws the window frames; the probe
# checks the window through the Win32 API and names the frames that are photographed.
shots="$bin/../screenshots"
mkdir -p "$shots"
probe() { run "$bin/corvanth-win32-probe.exe" "$@" | tr -d '\r'; }
shoot() {  # NAME X Y WIDTH HEIGHT
  local name=$1 x=$2 y=$3 w=$4 h=$5
  if command -v import >/dev/null; then
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$shots/$name.png"
    echo "screenshot: $shots/$name.png"
  fi
}
run reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
run reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 800x600 /f >/dev/null
# Chinese, Japanese and Korean texts: the dialog fonts fall back on WenQuanYi Micro Hei.
links='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
for face in Tahoma "Microsoft Sans Serif" "MS Shell Dlg" "MS Shell Dlg 2"; do
  run reg add "$links" /v "$face" /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null
done
# The desktop is chosen when Wine starts: let the running one end.
timeout 60 wineserver -w || true
run "$bin/corvanth.exe" >/dev/null 2>&1 &
app=$!
frame=$(probe wait) || { echo "$frame"; exit 1; }
echo "main window at $frame"
probe expect-no-driver
# shellcheck disable=SC2086  # the frame is four numbers
shoot main-english $frame
frame=$(probe command 10102)  # German
# shellcheck disable=SC2086
shoot main-german $frame
frame=$(probe command 10107)  # Japanese
# shellcheck disable=SC2086
shoot main-japanese $frame
probe command 10100 >/dev/null  # back to English
frame=$(probe menu 2)  # the Language menu
# shellcheck disable=SC2086
shoot menu-language $frame
probe close-menu
frame=$(probe about) || { echo "$frame"; exit 1; }
# shellcheck disable=SC2086
shoot about $frame
probe close-about
probe close
wait "$app" || true
run reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f >/dev/null 2>&1 || true
echo "ok: the main window lists no drives, offers the driver and disables Mount and Unmount All"

# ---- Dialogs of mounting and scanning: mount failure, scan progress, login, hyperlink -------
# corvanth-win32-dialogs shows each dialog with the program's resources; a second copy of it
# checks the dialog through the Win32 API and answers it.
echo "-- dialogs of mounting and scanning"
dialogs() { run "$bin/corvanth-win32-dialogs.exe" "$@" | tr -d '\r'; }
dialog_out="$bin/dialogs-shown.txt"
# show NAME [LANGUAGE]: starts the dialog in the background; what it reports goes to
# $dialog_out. LANGUAGE is a Language menu index (2 German, 7 Japanese); English by default.
show() {
  dialogs show "$@" >"$dialog_out" 2>&1 &
  shown=$!
}
# check NAME [SCREENSHOT [LANGUAGE]]: checks the shown dialog and prints the checks;
# photographs it.
check() {
  local out
  out=$(dialogs check "$1" "${3:-0}") || { echo "$out"; echo "FAILED: the $1 dialog"; exit 1; }
  sed '$d' <<<"$out"
  # shellcheck disable=SC2046  # the frame is four numbers
  if [ -n "${2:-}" ]; then shoot "$2" $(tail -n1 <<<"$out"); fi
}
# ended TEXT...: the shown dialog has ended well and reported each TEXT as a line.
ended() {
  local status=0 line
  wait "$shown" || status=$?
  for line in "$@"; do
    if [ "$status" -ne 0 ] || ! grep -qxF "$line" "$dialog_out"; then
      cat "$dialog_out"
      echo "FAILED: expected \"$line\" from the dialog (exit $status)"
      exit 1
    fi
  done
}
for shot in en:0 de:2 ja:7; do
  show failure "${shot#*:}"
  check failure "dialog6-${shot%:*}" "${shot#*:}"
  dialogs close failure
  ended "failure closed"
done
echo "ok: the mount-failure dialog names the path and the default reason; Cancel closes it"

show scan
check scan dialog3-en
dialogs stop
ended "scan closed"
for way in scan scan-escape; do
  show scan
  check scan >/dev/null
  dialogs close "$way"
  ended "scan cancelled"
done
echo "ok: the scan progress window ends with its scan, and reports Cancel and Escape"

show login
check login dialog5-en
dialogs answer login
ended "attempt user=(none) password=wrong remember=0" \
  "attempt user=alice password=right remember=1" "login 1"
show login
check login >/dev/null
dialogs close login
ended "login 0"
echo "ok: the login dialog stays open after a refusal, and reports OK and Cancel"

show link
check link link-fallback
dialogs close link
ended
grep '^ok' "$dialog_out"
echo "ok: our hyperlink control lays out, hit-tests, reports clicks and Enter, and keeps items"
# ---- end of the dialogs -----------------------------------------------------------------------

# --- Driver installation: the package, the publisher trust, -xi and -xu ------------------------
echo "-- driver package and publisher trust"
temp=$(winepath -u "$(run cmd /c echo %TEMP% | tr -d '\r')")
rm -rf "$temp/corvanth"  # what a failed earlier run in this Wine prefix left there
run "$bin/corvanth-win32-install-checks.exe" | tr -d '\r'
# Wine posing as 64-bit Windows XP: the members for systems before Vista are written.
xp='HKCU\Software\Wine\AppDefaults\corvanth-win32-install-checks.exe'
run reg add "$xp" /v Version /d winxp64 /f >/dev/null
out=$(run "$bin/corvanth-win32-install-checks.exe" | tr -d '\r') || { echo "$out"; exit 1; }
run reg delete "$xp" /f >/dev/null 2>&1 || true
if ! grep -q "members 10 to 12" <<<"$out"; then
  echo "$out"
  echo "FAILED: Windows XP does not get the members 10 to 12"
  exit 1
fi
echo "ok: Windows XP gets the members 10 to 12"

echo "-- -xi and -xu as administrator, with no driver loaded"
fail() { echo "FAILED: $*"; exit 1; }
trust='HKLM\SOFTWARE\Microsoft\SystemCertificates\TrustedPublisher\Certificates\186EE960E0D9717E1355C1741B9864431A81B7DE'
drivers=$(winepath -u 'C:\windows\system32\drivers')
# This build carries no driver binary, and Wine's file queue looks for it in the package folder
# itself (not in x64\, as the INF names it) and asks for a missing one again and again: a
# stand-in binary waits there, where the package removal leaves it alone.
mkdir -p "$temp/corvanth"
printf 'MZ stand-in driver' >"$temp/corvanth/corvanth.sys"
# The service and the device node that an earlier run left in this Wine prefix go first (with no
# driver loaded, removal keeps them, as on Windows).
run reg delete 'HKLM\SYSTEM\CurrentControlSet\Services\corvanth' /f >/dev/null 2>&1 || true
run reg delete 'HKLM\SYSTEM\CurrentControlSet\Enum\ROOT\SCSIADAPTER' /f >/dev/null 2>&1 || true
status=0
run "$bin/corvanth.exe" -xi >/dev/null 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "corvanth.exe -xi exited with $status"
run reg query "$trust" /v Blob >/dev/null 2>&1 || fail "-xi wrote no publisher trust entry"
[ -f "$drivers/corvanth.sys" ] || fail "-xi installed no driver file"
[ ! -e "$temp/corvanth/corvanth.inf" ] || fail "-xi left its package behind"
echo "ok: -xi exits with 0, trusts the publisher, installs the driver and removes its package"
# What Windows' device setup made of our setup information file.
settings=$(run reg query 'HKLM\SYSTEM\CurrentControlSet\Services\corvanth' /s | tr -d '\r')
settings+=$'\n'$(run reg query 'HKLM\SYSTEM\CurrentControlSet\Enum\ROOT\SCSIADAPTER' /s | tr -d '\r')
for expected in 'Type +REG_DWORD +0x1$' 'Start +REG_DWORD +0x3$' 'ErrorControl +REG_DWORD +0x0$' \
  'Group +REG_SZ +SCSI Miniport$' 'ImagePath +REG_SZ +.*\\drivers\\corvanth.sys$' \
  '^ +1 +REG_DWORD +0x1$' 'HardwareID +REG_MULTI_SZ +root\\corvanth$' \
  'ClassGUID +REG_SZ +\{4D36E97B-E325-11CE-BFC1-08002BE10318\}$' 'Service +REG_SZ +corvanth$' \
  'LocationInformationOverride +REG_SZ +Virtual$'; do
  grep -Eq "$expected" <<<"$settings" || { echo "$settings"; fail "-xi: no setting like '$expected'"; }
done
! grep -q BusType <<<"$settings" || fail "-xi set a BusType, which only Windows XP gets"
echo "ok: the adapter is a SCSI adapter with hardware id root\\corvanth and a kernel driver service"
status=0
run "$bin/corvanth.exe" -xu >/dev/null 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "corvanth.exe -xu exited with $status"
! run reg query "$trust" >/dev/null 2>&1 || fail "-xu left the publisher trust entry"
[ ! -e "$drivers/corvanth.sys" ] || fail "-xu left the driver file"
echo "ok: -xu exits with 0 and removes the trust entry and the driver file"
# Posing as 64-bit Windows XP, -xi installs from the setup information file for systems before
# Vista, the one that also sets the bus type.
xp='HKCU\Software\Wine\AppDefaults\corvanth.exe'
run reg add "$xp" /v Version /d winxp64 /f >/dev/null
status=0
run "$bin/corvanth.exe" -xi >/dev/null 2>&1 || status=$?
run reg delete "$xp" /f >/dev/null 2>&1 || true
[ "$status" -eq 0 ] || fail "corvanth.exe -xi on Windows XP exited with $status"
run reg query 'HKLM\SYSTEM\CurrentControlSet\Services\corvanth\Parameters' /v BusType 2>/dev/null |
  tr -d '\r' | grep -Eq 'BusType +REG_DWORD +0x1$' || fail "-xi on Windows XP set no BusType"
run "$bin/corvanth.exe" -xu >/dev/null 2>&1 || fail "corvanth.exe -xu failed after Windows XP"
echo "ok: on Windows XP -xi installs from the older setup information file"
# Install Driver in the main window: the program starts its elevated copy ("runas") with -XI and
# waits for it while the window stays alive.
run "$bin/corvanth.exe" >/dev/null 2>&1 &
app=$!
probe wait >/dev/null
probe command 4 >/dev/null  # Install Driver; returns when the elevated copy has ended
run reg query "$trust" /v Blob >/dev/null 2>&1 || fail "Install Driver did not run the elevated -XI"
probe close
wait "$app" || true
run "$bin/corvanth.exe" -xu >/dev/null 2>&1 || fail "corvanth.exe -xu failed after Install Driver"
rm -rf "$temp/corvanth"
echo "ok: Install Driver runs the elevated copy and the window lives on"
# --- End of driver installation ------------------------------------------------------------------
# ---- The main window with drives: corvanth-stand-in.exe, whose driver runs in its own process ----
echo "-- main window with the stand-in driver, and screenshots"
reg_value() {  # KEY NAME: the value's data; empty when there is none
  { run reg query "$1" /v "$2" 2>/dev/null || true; } | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
expect_value() {  # WHAT KEY NAME DATA
  local seen
  seen=$(reg_value "$2" "$3")
  [ "$seen" = "$4" ] || { echo "FAILED: $1: \"$seen\", expected \"$4\""; exit 1; }
  echo "ok: $1"
}
images=$(run winepath -u 'C:\images' | tr -d '\r')
mkdir -p "$images/content"
echo "Corvanth Portable" > "$images/content/readme.txt"
genisoimage -quiet -V DEMO -o "$images/Demo Disc.iso" "$images/content"
printf 'FILE "missing.bin" BINARY\n  TRACK 01 MODE1/2352\n' > "$images/broken.cue"
stat='HKCU\Software\Corvanth\Stat'
service='HKLM\System\CurrentControlSet\Services\corvanth'
# What the stand-in's driver kept goes with it, also when a check fails: the checks without a
# driver read the hide setting as missing.
forget_stand_in() {
  run reg delete "$service" /v HideDrives /f >/dev/null 2>&1 || true
  run reg delete "$stat" /f >/dev/null 2>&1 || true
}
forget_stand_in
trap forget_stand_in EXIT
# The record of an image that the driver no longer holds: the list shows no path for it.
run reg add "$stat" /v 2 /t REG_SZ /d 'C:\images\gone.iso' /f >/dev/null
run reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
timeout 60 wineserver -w || true
run "$bin/corvanth-stand-in.exe" >/dev/null 2>&1 &
app=$!
frame=$(probe wait-driver) || { echo "$frame"; exit 1; }
echo "main window at $frame"
probe expect-driver
probe expect-drive-count 1
probe expect-menu 10056=- 10057=-
probe command 10003 >/dev/null  # Number of Drives: 3
probe expect-drive-count 3
probe expect-rows '1=' '2=' '3='
# Of two dropped files the first is mounted, in drive 0.
probe drop 'C:\images\Demo Disc.iso' 'C:\images\broken.cue'
probe expect-rows '1=C:\images\Demo Disc.iso' '2=' '3='
expect_value "drive 0 recorded" "$stat" 0 'C:\images\Demo Disc.iso'
probe command 10056 >/dev/null  # Hide Unmounted Drives
probe expect-menu 10056=c
expect_value "the driver keeps HideDrives" "$service" HideDrives 0x1
probe command 10057 >/dev/null  # Stay on Top
# shellcheck disable=SC2086  # the frame is four numbers
shoot drives-english $frame
# Other languages keep every mark and the rows.
frame=$(probe command 10102)  # German
probe expect-menu 10003=cr 10056=c 10057=c 10102=cr '@1.0=-:Anzahl der Laufwerke' \
  '10056=c:Leere Laufwerke ausblenden'
probe expect-rows '1=C:\images\Demo Disc.iso' '2=' '3='
# shellcheck disable=SC2086
shoot drives-german $frame
probe menu 1 >/dev/null  # Options, and its Number of Drives
probe keys right
# shellcheck disable=SC2086
shoot menu-options-german $frame
probe keys escape escape escape
frame=$(probe command 10107)  # Japanese
probe expect-menu 10003=cr 10056=c 10057=c 10107=cr
probe expect-rows '1=C:\images\Demo Disc.iso' '2=' '3='
# shellcheck disable=SC2086
shoot drives-japanese $frame
probe command 10100 >/dev/null  # English
probe command 10056 >/dev/null
probe expect-menu 10056=- 10057=c
expect_value "the driver keeps HideDrives off" "$service" HideDrives 0x0
probe command 10057 >/dev/null
# The mounted drive's context menu: Unmount (0x1100 + drive), Open (0x1500 + letter; none here).
frame=$(probe context-menu 0) || { echo "$frame"; exit 1; }
probe expect-menu '4352=-:Unmount' '5376=-:Open'
# shellcheck disable=SC2086
shoot context-menu $frame
probe keys down return  # Unmount
probe expect-rows '1=' '2=' '3='
expect_value "drive 0 no longer recorded" "$stat" 0 ''
# An empty drive's context menu offers to mount (0x1000 + drive).
probe context-menu 1 >/dev/null
probe expect-menu '4097=-:Mount...'
probe keys escape
# A mount that fails says so and leaves the drive empty.
probe drop 'C:\images\broken.cue'
frame=$(probe failure) || { echo "$frame"; exit 1; }
# shellcheck disable=SC2086
shoot mount-failure $frame
probe close-failure
probe expect-rows '1=' '2=' '3='
expect_value "a failed mount is not recorded" "$stat" 0 ''
# A double click on a row asks for an image for that row's drive.
probe double-click 1 >/dev/null
probe open-file 'C:\images\Demo Disc.iso'
probe expect-rows '1=' '2=C:\images\Demo Disc.iso' '3='
expect_value "drive 1 recorded" "$stat" 1 'C:\images\Demo Disc.iso'
# Unmount All empties every drive and clears the whole record, the stale value of drive 2 too.
probe drop 'C:\images\Demo Disc.iso'
probe expect-rows '1=C:\images\Demo Disc.iso' '2=C:\images\Demo Disc.iso' '3='
probe command 6 >/dev/null
probe expect-rows '1=' '2=' '3='
expect_value "Unmount All clears drive 0's record" "$stat" 0 ''
expect_value "Unmount All clears drive 1's record" "$stat" 1 ''
expect_value "Unmount All clears drive 2's record" "$stat" 2 ''
probe command 10000 >/dev/null  # no drives
probe expect-drive-count 0
probe close
wait "$app" || true
forget_stand_in
trap - EXIT
run reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f >/dev/null 2>&1 || true
echo "ok: the main window lists the stand-in's drives, mounts a dropped file, unmounts from the context menu and keeps its marks"
# ---- end of the main window with drives ----
# ---- The wait for the driver setup, and a scan from a real mount: corvanth-stand-in.exe -------
# With CORVANTH_STAND_IN_SETUP the stand-in program starts without a driver, and the copy that
# Install Driver starts in its place only records its switch (in setup-switch.txt), waits and
# ends with the exit code given: the window's wait for it can be watched from outside.
echo "-- the wait for the driver setup"
# framed COMMAND...: a probe command that checks and prints a frame last: the checks are shown
# and the frame is left in $frame.
framed() {
  local out
  out=$(probe "$@") || { echo "$out"; return 1; }
  sed '$d' <<<"$out"
  frame=$(tail -n1 <<<"$out")
}
run reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
timeout 60 wineserver -w || true
rm -f "$bin/setup-switch.txt"
record=$(run winepath -w "$bin/setup-switch.txt" | tr -d '\r')
env CORVANTH_STAND_IN_SETUP="20000 100 $record" timeout 300 wine "$bin/corvanth-stand-in.exe" \
  >/dev/null 2>&1 &
app=$!
probe wait >/dev/null || fail "no main window without a driver"
window=$(probe handle)
probe device-change idle
frame=$(probe install) || { echo "$frame"; fail "no progress note"; }
# shellcheck disable=SC2086  # the frame is four numbers
shoot install-progress-en $frame
probe expect-setup busy
probe device-change busy
framed restart-box || fail "no restart message after exit code 100"
# shellcheck disable=SC2086
shoot restart-en $frame
probe expect-setup idle
probe close-box
seen=$(tr -d '\r' <"$bin/setup-switch.txt" 2>/dev/null || true)
[ "$seen" = "-XI:$window" ] || fail "the setup copy got \"$seen\", expected \"-XI:$window\""
echo "ok: the setup copy got -XI with the window's handle"
probe close
wait "$app" || true
# Any other exit code asks for nothing.
env CORVANTH_STAND_IN_SETUP="2000 0 $record" timeout 300 wine "$bin/corvanth-stand-in.exe" \
  >/dev/null 2>&1 &
app=$!
probe wait >/dev/null || fail "no main window without a driver"
probe install >/dev/null || fail "no progress note"
probe expect-no-restart-box
probe expect-setup idle
probe close
wait "$app" || true
echo "ok: the progress note steps while the setup runs, device changes wait, a restart is asked for after exit code 100 only"

echo "-- the scan progress window of a mounted FLAC cue sheet"
# Half an hour of quiet noise, whose every sample is a Rice code to walk: a scan long enough
# (half a second here) for the probe to catch its window, which it then holds for the
# photograph. Noise of its own each run, and no seek tables kept from earlier runs, so it is
# scanned.
sox -n -r 44100 -c 2 -b 16 -t raw - synth 1800 whitenoise vol 0.02 |
  flac -s -f -0 --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 \
    --sample-rate=44100 - -o "$images/Long Album.flac"
printf 'FILE "Long Album.flac" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n' \
  >"$images/Long Album.cue"
rm -rf "$(run winepath -u 'C:\ProgramData\Corvanth Portable\seektable' | tr -d '\r')"
forget_stand_in
trap forget_stand_in EXIT
run "$bin/corvanth-stand-in.exe" >/dev/null 2>&1 &
app=$!
probe wait-driver >/dev/null || fail "no main window with the stand-in driver"
framed scan 'C:\images\Long Album.cue' || fail "no scan progress window"
# shellcheck disable=SC2086
shoot dialog3-mount-en $frame
t0=$(date +%s%N)
probe expect-scan-ended
echo "the scan went on for $(( ($(date +%s%N) - t0) / 1000000 )) ms after the photograph"
# This build's stand-in driver has no FLAC decoder and refuses the medium: nothing is recorded.
probe expect-rows '1='
probe close
wait "$app" || true
forget_stand_in
trap - EXIT
run reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f >/dev/null 2>&1 || true
rm -f "$images/Long Album.flac" "$images/Long Album.cue" "$bin/setup-switch.txt"
echo "ok: dropping a FLAC cue sheet scans it with the progress window up, which goes when done"
# ---- end of the wait for the driver setup and the scan ----
