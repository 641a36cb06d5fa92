# Helpers for the tests on the virtual webcam (tests/support/virtual_webcam), a V4L2 device in
# user space that the program's capture stack takes for a real one. Source lib.sh first.
# The library is a native one, also under Wine: LINUX_BUILD_DIR is the native build.
VIRTUAL_WEBCAM_LIB=${VIRTUAL_WEBCAM_LIB:-${LINUX_BUILD_DIR:-$BUILD_DIR}/tests/support/virtual_webcam/libvirtual_webcam.so}
[ -f "$VIRTUAL_WEBCAM_LIB" ] || fail "no virtual webcam at $VIRTUAL_WEBCAM_LIB: build the native tree first"
WEBCAM_LOG="$E2E_TMP/webcam.log"

# on_webcam [VAR=VALUE...] COMMAND...: COMMAND with the virtual webcam as /dev/video0, its
# VIRTUAL_WEBCAM_* settings given as VAR=VALUE and its log going to WEBCAM_LOG (emptied first).
on_webcam() {
  : >"$WEBCAM_LOG"
  env LD_PRELOAD="$VIRTUAL_WEBCAM_LIB" VIRTUAL_WEBCAM_LOG="$WEBCAM_LOG" "$@"
}

# The monotonic clock, as the device's log gives its times.
monotonic() { python3 -c 'import time; print(f"{time.monotonic():.6f}")'; }
# The time of the first open of the device, from its log.
first_open_time() { awk '$1 == "open" {print $2; exit}' "$WEBCAM_LOG"; }
# Waits until SECONDS have passed since the first open of the device.
wait_device_time() {
  local opened
  opened=$(first_open_time)
  [ -n "$opened" ] || fail "the device was never opened"
  python3 -c "import time, sys; time.sleep(max(0.0, $opened + $1 - time.monotonic()))"
}
frames_delivered() { grep -c '^frame ' "$WEBCAM_LOG" || true; }
# The frame sizes the device delivered, one a line.
delivered_sizes() { awk '$1 == "frame" {print $5}' "$WEBCAM_LOG" | sort -u; }

# start_on_webcam [VAR=VALUE...] COMMAND...: as on_webcam, in the background, its output in
# $E2E_TMP/app.out and app.err; APP is its pid.
start_on_webcam() {
  : >"$WEBCAM_LOG"
  env LD_PRELOAD="$VIRTUAL_WEBCAM_LIB" VIRTUAL_WEBCAM_LOG="$WEBCAM_LOG" "$@" >"$E2E_TMP/app.out" 2>"$E2E_TMP/app.err" &
  APP=$!
  E2E_PIDS+=($APP)
}
