#!/usr/bin/env bash
# Plumbline.exe itself under Wine on the virtual webcam (BGR3, the one format Wine's capture
# takes), with a window manager and an X tray:
# - the tilt sequence (upright, rotated 20°, upright) at 15 frames a second on a device that
#   offers 640 x 480, one that offers only 1280 x 720 and one that offers only 320 x 240: the
#   tray icon goes grey, green, red, green; on the first, a click on the tray icon opens the
#   dashboard, whose dot follows the state; Quit ends with status 0;
# - unplugged in good posture: the program keeps running without opening the device again, the
#   tray stays green, the dashboard opens, Quit ends with status 0;
# - stalled: the tray menu still opens and Quit still shuts the program down;
# - held by another program: the camera's message on standard error and in the box, status 1.
source "$(dirname "$0")/lib.sh"
source "$SOURCE_DIR/tests/e2e/gui_lib.sh"
LINUX_BUILD_DIR=${LINUX_BUILD_DIR:-$SOURCE_DIR/build}
source "$SOURCE_DIR/tests/e2e/webcam_lib.sh"
start_x --wm --tray
start_wine_prefix
start_beneath
app=$(win_exe Plumbline.exe)
probe=$(win_exe win-probe.exe)
sequence="$SOURCE_DIR/tests/fixtures/astronaut_tilt_seq.txt"

# Why the icon did not come: the program's standard error, its status if it has ended, and the
# prefix's processes.
no_icon() {
  local status=0
  cat "$E2E_TMP/app.err" >&2
  if job_ended "$APP"; then wait "$APP" || status=$?; echo "the program ended, status $status" >&2; fi
  wine "$probe" processes 2>/dev/null | tr -d '\r' >&2 || true
  fail "$1"
}

# The dashboard: the visible window titled Plumbline that is not the 22 x 22 corner dot.
dashboard() {
  wine "$probe" windows 2>/dev/null | tr -d '\r' | awk '/ visible=1 / && / title=Plumbline$/ && !/ w=22 h=22 /' | head -n1
}
dashboard_shown() { [ -n "$(dashboard)" ]; }
dashboard_dot_is() {
  local d
  d=$(dashboard)
  [ -n "$d" ] && [ "$("$SCREEN_PY" count "$(shot window)" $(field "$d" x) $(field "$d" y) $(field "$d" w) $(field "$d" h) "$1")" -ge 40 ]
}

# sizes offered | the size the program must run on | whether to look at the dashboard
while IFS='|' read -r offered size look; do
  [ -n "$offered" ] || continue
  start_on_webcam VIRTUAL_WEBCAM_FORMAT=BGR3 VIRTUAL_WEBCAM_SOURCE="$sequence" VIRTUAL_WEBCAM_FPS=15 \
    VIRTUAL_WEBCAM_SIZES="$offered" wine "$app"
  wait_for --alive "$APP" 90 tray_is $GREY || no_icon "$offered: the tray icon never showed grey"
  wait_for 30 tray_is $GREEN || fail "$offered: the tray icon never turned green"
  if [ "$look" = yes ]; then
    xdotool mousemove $(tray_icon_centre) click 1
    wait_for 15 dashboard_shown || fail "a click on the tray icon did not open the dashboard"
  fi
  wait_for 30 tray_is $RED || fail "$offered: the tray icon never turned red"
  [ "$look" != yes ] || wait_for 10 dashboard_dot_is $RED || fail "the dashboard's dot did not turn red with the tray icon"
  wait_for 30 tray_is $GREEN || fail "$offered: the tray icon did not turn green again"
  [ "$look" != yes ] || wait_for 10 dashboard_dot_is $GREEN || fail "the dashboard's dot did not turn green again"
  [ "$(delivered_sizes)" = "$size" ] || fail "$offered: frames of $(delivered_sizes | xargs), expected $size"
  echo "$offered: grey, green, red, green on $(frames_delivered) frames of $size"
  wine_quit_through_menu
done <<'TABLE'
640x480,1280x720|640x480|yes
1280x720|1280x720|no
320x240|320x240|no
TABLE

# --- Unplugged ------------------------------------------------------------------------------
fault_at=12  # seconds after the device was first opened: start-up and calibration are over
start_on_webcam VIRTUAL_WEBCAM_FORMAT=BGR3 VIRTUAL_WEBCAM_SOURCE="$SOURCE_DIR/tests/fixtures/astronaut.png" \
  VIRTUAL_WEBCAM_UNPLUG_AFTER=$fault_at wine "$app"
wait_for --alive "$APP" 90 tray_is $GREEN || no_icon "unplug: the tray icon never turned green"
wait_device_time $((fault_at + 1))
opens=$(grep -c '^open ' "$WEBCAM_LOG")
for _ in 1 2 3 4 5; do
  sleep 1
  tray_is $GREEN || fail "unplug: the tray icon left green without a camera"
done
job_running "$APP" || fail "unplug: the program ended"
xdotool mousemove $(tray_icon_centre) click 1
wait_for 15 dashboard_shown || fail "unplug: a click on the tray icon did not open the dashboard"
wait_for 10 dashboard_dot_is $GREEN || fail "unplug: the dashboard does not show good posture"
[ "$(grep -c '^open ' "$WEBCAM_LOG")" -eq "$opens" ] || fail "unplug: the device was opened again"
wine_quit_through_menu
echo "unplug: the tray stayed green, the dashboard opened, Quit ended the program"

# --- Stalled --------------------------------------------------------------------------------
start_on_webcam VIRTUAL_WEBCAM_FORMAT=BGR3 VIRTUAL_WEBCAM_SOURCE="$SOURCE_DIR/tests/fixtures/astronaut.png" \
  VIRTUAL_WEBCAM_STALL_AFTER=$fault_at wine "$app"
wait_for --alive "$APP" 90 tray_is $GREEN || no_icon "stall: the tray icon never turned green"
wait_device_time $((fault_at + 2))
tray_is $GREEN || fail "stall: the tray icon left green"
start=$(monotonic)
wine_menu_choose 2
# The program's shutdown runs (its tray icon goes); the process itself then stays in Wine's
# capture, whose reading thread retries the silent device and is never stopped: said, not
# tested, and the process ended here.
icon_gone() { ! tray_icon_centre >/dev/null; }
wait_for 20 icon_gone || fail "stall: the tray icon is still shown after Quit"
gone=$(python3 -c "print(f'{$(monotonic) - $start:.1f}')")
if wait_for 10 job_ended "$APP"; then
  ended="ended"
else
  ended="was still running 10 s later"
  restart_wine_server  # this test's prefix only: the stuck process and what it holds
  wait "$APP" 2>/dev/null || true
fi
echo "stall: the tray menu opened and Quit shut the program down ${gone} s after the right click; the process $ended"

# --- Held by another program -----------------------------------------------------------------
start_on_webcam VIRTUAL_WEBCAM_FORMAT=BGR3 VIRTUAL_WEBCAM_BUSY=1 wine "$app"
wid=$(timeout 120 xdotool search --sync --onlyvisible --name '^Plumbline$' | head -n1) || fail "busy: no error box appeared"
wait_for 10 wine "$probe" texts Plumbline || fail "busy: the box is not a window titled Plumbline"
wine "$probe" texts Plumbline | tr -d '\r' >"$E2E_TMP/texts"
expected="Could not open webcam. Check that it's connected and not in use by another app."
grep -qxF "$expected" "$E2E_TMP/texts" || { cat "$E2E_TMP/texts"; fail "busy: the box does not show the camera's message"; }
dismiss_box "$wid"
status=0
wait_for 20 job_ended "$APP" || fail "busy: the program did not end once the box was dismissed"
wait "$APP" || status=$?
[ "$status" -eq 1 ] || fail "busy: exit status $status, expected 1"
printf '%s\r\n' "$expected" | cmp -s - "$E2E_TMP/app.err" || { cat -A "$E2E_TMP/app.err"; fail "busy: standard error differs"; }
echo "busy: the camera's message, the box and status 1"
echo "ok"
