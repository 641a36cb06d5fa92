#!/usr/bin/env bash
# The camera as Plumbline.exe opens and reads it (OpenCV's DirectShow backend over Wine's
# capture), on the virtual webcam serving BGR3, the one format Wine's capture takes: the frame
# size in force, the channel order, and a device that is unplugged, stalls or is held by
# another program. One probe run a case.
source "$(dirname "$0")/lib.sh"
LINUX_BUILD_DIR=${LINUX_BUILD_DIR:-$SOURCE_DIR/build}
source "$SOURCE_DIR/tests/e2e/webcam_lib.sh"
start_x
start_wine_prefix
probe=$(win_exe camera-probe.exe)
convert -size 64x48 xc:'#0000ff' "$E2E_TMP/blue.png"
message="Could not open webcam. Check that it's connected and not in use by another app."

# probe_case NAME READS [VAR=VALUE...]: the probe's lines in NAME.out, the device's log in NAME.log.
# Once the probe has printed its last read it is ended: on a stalled device its release never
# returns under Wine (the capture thread keeps retrying the silent device).
probe_case() {
  local name=$1 reads=$2; shift 2
  : >"$WEBCAM_LOG"
  env LD_PRELOAD="$VIRTUAL_WEBCAM_LIB" VIRTUAL_WEBCAM_LOG="$WEBCAM_LOG" VIRTUAL_WEBCAM_FORMAT=BGR3 "$@" \
    timeout 180 wine "$probe" "$reads" >"$E2E_TMP/$name.raw" 2>"$E2E_TMP/$name.err" &
  PROBE=$!
  wait_for 170 probe_done "$E2E_TMP/$name.raw" "$reads" || true
  end_job "$PROBE"
  wait "$PROBE" || true
  tr -d '\r' <"$E2E_TMP/$name.raw" >"$E2E_TMP/$name.out"
  cp "$WEBCAM_LOG" "$E2E_TMP/$name.log"
}
probe_done() { job_ended "$PROBE" || [ "$(grep -c -e '^frame ' -e '^none ' "$1")" -ge "$2" ]; }

# name | device settings | first frame: width height R G B
while IFS='|' read -r name settings expected; do
  [ -n "$name" ] || continue
  probe_case $name 3 $settings
  got=$(grep -m1 '^frame ' "$E2E_TMP/$name.out" | cut -d' ' -f2-6)
  [ "$got" = "$expected" ] || { cat "$E2E_TMP/$name.out" "$E2E_TMP/$name.err"; fail "$name: first frame '$got', expected '$expected'"; }
  echo "$name: $(grep -m1 '^frame ' "$E2E_TMP/$name.out")"
done <<TABLE
bgr3_blue|VIRTUAL_WEBCAM_SOURCE=$E2E_TMP/blue.png|640 480 0 0 255
both_sizes|VIRTUAL_WEBCAM_SIZES=1280x720,640x480|640 480 128 128 128
only_720p|VIRTUAL_WEBCAM_SIZES=1280x720|1280 720 128 128 128
only_240p|VIRTUAL_WEBCAM_SIZES=320x240|320 240 128 128 128
TABLE

# Unplugged or stalled after a second: Wine's capture stops reading, no device-lost event
# reaches the backend, and each later read waits about a second and still reports a frame,
# whose pixels the device never sent. At 10 frames a second the first second gives at most 10
# quick reads, so 13 reads make at least the 3 slow ones looked at.
for fault in UNPLUG STALL; do
  name=${fault,,}
  probe_case $name 13 VIRTUAL_WEBCAM_FPS=10 VIRTUAL_WEBCAM_${fault}_AFTER=1
  awk '$1 == "frame" && $7 < 200 {seen = 1} $1 == "frame" && $7 >= 200 {late++; if ($7 < 800 || $7 > 2500) exit 1} END {exit !(seen && late >= 3)}' \
    "$E2E_TMP/$name.out" || { cat "$E2E_TMP/$name.out"; fail "$name: reads after the fault did not each wait about a second"; }
  [ "$(grep -c '^open ' "$E2E_TMP/$name.log")" -eq "$(grep -c '^open ' "$E2E_TMP/bgr3_blue.log")" ] ||
    fail "$name: the device was opened again"
  echo "$name: after the fault $(awk '$1 == "frame" && $7 >= 200 {n++; if ($4 != 128) odd++} END {print n " reads of about a second each, " odd + 0 " of them with pixels the device never sent"}' "$E2E_TMP/$name.out")"
done

# Held by another program: no capture opens.
probe_case busy 1 VIRTUAL_WEBCAM_BUSY=1
[ "$(cat "$E2E_TMP/busy.out")" = "open failed: $message" ] || { cat "$E2E_TMP/busy.out"; fail "busy: the capture opened"; }
echo "ok"
