#!/usr/bin/env bash
# The camera as the program opens and reads it (OpenCV's V4L2 backend), on the virtual webcam:
# the frame size in force, the channel order in each pixel format, and a device that is
# unplugged, stalls or is held by another program. One probe run a case.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/webcam_lib.sh"
probe="$BUILD_DIR/camera-probe"
convert -size 64x48 xc:'#0000ff' "$E2E_TMP/blue.png"
message="Could not open webcam. Check that it's connected and not in use by another app."

# probe_case NAME READS [VAR=VALUE...]: the probe's lines in $E2E_TMP/NAME.out.
probe_case() {
  local name=$1 reads=$2; shift 2
  on_webcam "$@" timeout 120 "$probe" "$reads" >"$E2E_TMP/$name.out" 2>"$E2E_TMP/$name.err" || true
  cp "$WEBCAM_LOG" "$E2E_TMP/$name.log"
}
# The first frame line must be WIDTH HEIGHT R G B, each channel within TOLERANCE.
first_frame_is() {
  local name=$1 w=$2 h=$3 r=$4 g=$5 b=$6 tol=$7 line
  line=$(grep -m1 '^frame ' "$E2E_TMP/$name.out") || { cat "$E2E_TMP/$name.out" "$E2E_TMP/$name.err"; fail "$name: no frame"; }
  set -- $line
  [ "$2 $3" = "$w $h" ] || fail "$name: frame of $2 x $3, expected $w x $h"
  for i in 0 1 2; do
    local got=$(( $4 )) want=$r
    case $i in 1) got=$5; want=$g ;; 2) got=$6; want=$b ;; *) got=$4 ;; esac
    [ $(( got > want ? got - want : want - got )) -le "$tol" ] || fail "$name: pixel ($4, $5, $6), expected ($r, $g, $b) within $tol"
  done
}

# name | device settings | frame size | RGB of the middle pixel | tolerance
while IFS='|' read -r name settings size rgb tol; do
  [ -n "$name" ] || continue
  probe_case $name 3 $settings
  first_frame_is $name ${size/x/ } $rgb $tol
  echo "$name: $(grep -m1 '^frame ' "$E2E_TMP/$name.out")"
done <<TABLE
bgr3_blue|VIRTUAL_WEBCAM_FORMAT=BGR3 VIRTUAL_WEBCAM_SOURCE=$E2E_TMP/blue.png|640x480|0 0 255|0
yuyv_blue|VIRTUAL_WEBCAM_FORMAT=YUYV VIRTUAL_WEBCAM_SOURCE=$E2E_TMP/blue.png|640x480|0 0 255|3
mjpg_blue|VIRTUAL_WEBCAM_FORMAT=MJPG VIRTUAL_WEBCAM_SOURCE=$E2E_TMP/blue.png|640x480|0 0 255|3
both_sizes|VIRTUAL_WEBCAM_SIZES=1280x720,640x480|640x480|128 128 128|0
only_720p|VIRTUAL_WEBCAM_SIZES=1280x720|1280x720|128 128 128|0
only_240p|VIRTUAL_WEBCAM_SIZES=320x240 VIRTUAL_WEBCAM_FORMAT=MJPG|320x240|128 128 128|2
TABLE

# Unplugged after a second: the read pending then gives no frame within a few frame times,
# every later one at once, and the device is not opened again.
probe_case unplug 60 VIRTUAL_WEBCAM_UNPLUG_AFTER=1
grep -q '^frame ' "$E2E_TMP/unplug.out" || fail "unplug: no frame before the unplug"
awk '$1 == "none" {n++; if (n == 1 && $2 > 300) exit 1; if (n > 1 && $2 > 50) exit 1} $1 == "frame" && n {exit 1}' \
  "$E2E_TMP/unplug.out" || { cat "$E2E_TMP/unplug.out"; fail "unplug: reads after the unplug waited, or gave frames"; }
[ "$(grep -c '^open ' "$E2E_TMP/unplug.log")" -eq 1 ] || { cat "$E2E_TMP/unplug.log"; fail "unplug: the device was opened again"; }
echo "unplug: $(grep -c '^frame ' "$E2E_TMP/unplug.out") frames, then $(grep -c '^none ' "$E2E_TMP/unplug.out") reads without, the first after $(awk '$1 == "none" {print $2 " ms"; exit}' "$E2E_TMP/unplug.out")"

# Stalled after a second: each read gives up after about a second, not the backend's ten.
probe_case stall 33 VIRTUAL_WEBCAM_STALL_AFTER=1
grep -q '^frame ' "$E2E_TMP/stall.out" || fail "stall: no frame before the stall"
[ "$(grep -c '^none ' "$E2E_TMP/stall.out")" -ge 3 ] || { cat "$E2E_TMP/stall.out"; fail "stall: expected reads without a frame"; }
awk '$1 == "none" && ($2 < 900 || $2 > 2500) {exit 1}' "$E2E_TMP/stall.out" ||
  { cat "$E2E_TMP/stall.out"; fail "stall: a read did not give up after about a second"; }
echo "stall: reads without a frame took $(awk '$1 == "none" {printf "%s%s ms", sep, $2; sep = ", "}' "$E2E_TMP/stall.out")"

# Held by another program: the device opens, but the format cannot be set; no capture opens.
probe_case busy 1 VIRTUAL_WEBCAM_BUSY=1
[ "$(cat "$E2E_TMP/busy.out")" = "open failed: $message" ] || { cat "$E2E_TMP/busy.out"; fail "busy: the capture opened"; }
echo "ok"
