#!/usr/bin/env bash
# plumbline itself on a virtual webcam that fails while the program runs or is held by
# another program:
# - unplugged in good posture: the program keeps running without opening the device again, the
#   tray stays green, a click on the tray icon opens the dashboard, and Quit ends with status 0;
# - stalled (open, but no more frames): each read gives up after about a second, the tray menu
#   still opens and Quit still ends the program with status 0;
# - held by another program: the camera's message on standard error and in the box, status 1.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/webcam_lib.sh"
start_x --wm --tray
start_beneath
upright="$SOURCE_DIR/tests/fixtures/astronaut.png"
# Seconds after the device was first opened: calibration (3 s of frames) is over and the tray
# green by then, about 3.3 s after the open here; the margin grows with the timeout scale.
fault_at=$(awk -v k="$E2E_SCALE" 'BEGIN { printf "%.0f", 3 + 3 * k }')

# --- Unplugged ------------------------------------------------------------------------------
start_on_webcam VIRTUAL_WEBCAM_SOURCE="$upright" VIRTUAL_WEBCAM_UNPLUG_AFTER=$fault_at "$BUILD_DIR/plumbline"
wait_for 30 tray_is $GREEN || { cat "$E2E_TMP/app.err" >&2; fail "unplug: the tray icon never turned green"; }
wait_device_time $((fault_at + 1))
frames=$(frames_delivered)
for _ in 1 2 3; do
  sleep 1
  tray_is $GREEN || fail "unplug: the tray icon left green without a camera"
  dot_is_invisible || fail "unplug: the dot shows without a camera"
done
[ "$(frames_delivered)" -eq "$frames" ] || fail "unplug: frames after the unplug"
job_running "$APP" || fail "unplug: the program ended"
xdotool mousemove $(tray_icon_centre) click 1
wait_for 10 dashboard_shown || fail "unplug: a click on the tray icon did not open the dashboard"
[ "$(grep -c '^open ' "$WEBCAM_LOG")" -eq 1 ] || { cat "$WEBCAM_LOG" | grep -v '^frame'; fail "unplug: the device was opened again"; }
quit_through_menu
echo "unplug: the tray stayed green on no frames, the dashboard opened, Quit ended the program"

# --- Stalled --------------------------------------------------------------------------------
start_on_webcam VIRTUAL_WEBCAM_SOURCE="$upright" VIRTUAL_WEBCAM_STALL_AFTER=$fault_at "$BUILD_DIR/plumbline"
wait_for 30 tray_is $GREEN || { cat "$E2E_TMP/app.err" >&2; fail "stall: the tray icon never turned green"; }
# One read has given up by then.
wait_device_time $((fault_at + 1))
tray_is $GREEN || fail "stall: the tray icon left green"
start=$(monotonic)
quit_through_menu
echo "stall: the tray menu opened and Quit ended the program $(python3 -c "print(f'{$(monotonic) - $start:.1f}')") s after the right click"

# --- Held by another program -----------------------------------------------------------------
start_on_webcam VIRTUAL_WEBCAM_BUSY=1 "$BUILD_DIR/plumbline"
expect_no_webcam_box "$APP" "$E2E_TMP/app.err"
! grep -q '^frame ' "$WEBCAM_LOG" || fail "busy: frames were read"
echo "busy: the camera's message, the box and status 1"
echo "ok"
