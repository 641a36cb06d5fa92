#!/usr/bin/env bash
# The Windows program at 100, 125, 150 and 200 % display scaling (LogPixels 96, 120, 144 and 192
# in the prefix, which Wine reports as the monitor's DPI), replaying a calibration and then a
# slump, with openbox and trayer. At each: the dot window is 22 logical pixels square at the scaled
# (W - 46, H - 94), topmost, layered, transparent to the mouse and keyed on #010101 as the system
# reads it back; on screen only the grey or red disc shows, at its scaled size, with no fringe;
# a click beside the disc reaches the window beneath; the tray icon's circle is 3/4 of the small
# icon size the system asks for (16 px at 96 DPI); the dashboard gives every text, button and
# slider the room it asks for and fits on the screen (overlay_window_test.cpp). Pictures at 150 %
# go to SCREENSHOT_DIR when set.
source "$(dirname "$0")/lib.sh"
source "$SOURCE_DIR/tests/e2e/gui_lib.sh"
start_x --wm --tray
start_wine_prefix
start_beneath
probe=$(win_exe win-probe.exe)
cp -r "$DIST_DIR" "$E2E_TMP/app"
cp "$(win_exe overlay-window-test.exe)" "$E2E_TMP/app/"
# Frames without a person keep the program calibrating, so the grey disc can be looked
# at in peace; then upright, which ends the calibration, and rotated 20°: bad posture.
mkdir "$E2E_TMP/frames"
cp "$SOURCE_DIR"/tests/fixtures/{coffee_no_person,astronaut,astronaut_rot20}.png "$E2E_TMP/frames/"
for frame in coffee_no_person:150 astronaut:45 astronaut_rot20:600; do
  for _ in $(seq "${frame#*:}"); do echo "${frame%:*}.png"; done
done >"$E2E_TMP/frames/sequence.txt"

set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 || fail "could not set LogPixels"
  restart_wine_server  # programs started from now on read it
}
# Pixel counts of the dot window's area, from one screenshot.
count_in_dot() { "$SCREEN_PY" count "$1" $X $Y $W $H "$2"; }
# The disc of this colour between MIN and MAX pixels across, with only the window beneath around it.
disc_is() {
  local image across
  image=$(shot dot)
  across=$("$SCREEN_PY" across "$image" $X $Y $W $H "$1")
  [ "$across" -ge "$2" ] && [ "$across" -le "$3" ] &&
    [ $(($(count_in_dot "$image" "$1") + $(count_in_dot "$image" $WHITE))) -eq $((W * H)) ]
}
# Bounds in whole pixels of a length in logical pixels, for `within`: "lo hi" of round(v*scale) +- 1.
scaled() { python3 -c "import sys; v = float(sys.argv[1]) * float(sys.argv[2]) / 96; print(round(v) - 1, round(v) + 1)" "$1" "$2"; }
within() { [ "$1" -ge "$2" ] && [ "$1" -le "$3" ]; }

for dpi in 96 120 144 192; do
  echo "--- $dpi DPI"
  set_dpi $dpi
  percent=$((dpi * 100 / 96))
  wine "$(win_exe plumbline-replay.exe)" "$(winpath "$E2E_TMP/frames/sequence.txt")" \
    >"$E2E_TMP/app.out" 2>"$E2E_TMP/app.err" &
  APP=$!
  E2E_PIDS+=($APP)

  # The dot's window as the system sees it.
  has_dot_window() { [ -n "$(wine "$probe" windows 2>/dev/null | tr -d '\r' | awk '/ visible=1 / && / topmost=1 / && / lwa=1 /')" ]; }
  wait_for 60 has_dot_window || { cat "$E2E_TMP/app.err" >&2; fail "$dpi DPI: no keyed topmost window"; }
  dot=$(wine "$probe" windows 2>/dev/null | tr -d '\r' | awk '/ visible=1 / && / topmost=1 / && / lwa=1 /' | head -n1)
  X=$(field "$dot" x); Y=$(field "$dot" y); W=$(field "$dot" w); H=$(field "$dot" h)
  echo "dot window: ${W}x${H} at $X,$Y"
  within "$W" $(scaled 22 $dpi) && [ "$H" -eq "$W" ] || fail "$dpi DPI: the dot window is ${W}x${H}, not 22 logical pixels square: $dot"
  within $((SCREEN_W - X)) $(scaled 46 $dpi) || fail "$dpi DPI: the dot window's left edge is $((SCREEN_W - X)) px from the right, not 46 logical pixels: $dot"
  within $((SCREEN_H - Y)) $(scaled 94 $dpi) || fail "$dpi DPI: the dot window's top edge is $((SCREEN_H - Y)) px from the bottom, not 94 logical pixels: $dot"
  exstyle=$(field "$dot" exstyle)
  (( (exstyle & 0x80020) == 0x80020 )) || fail "$dpi DPI: the dot window is not WS_EX_LAYERED | WS_EX_TRANSPARENT: $dot"
  [ "$(field "$dot" key)" = 0x010101 ] || fail "$dpi DPI: no colour key #010101 read back: $dot"

  # On screen: the disc alone, at its scaled size.
  read -r lo hi <<<"$(scaled 10 $dpi)"
  wait_for 20 disc_is $GREY "$lo" "$hi" || fail "$dpi DPI: no grey disc of 10 logical pixels alone while calibrating"
  [ "$percent" -ne 150 ] || keep "$E2E_TMP/dot.png" overlay_calibrating_wine150 "$((3 * W))x$((3 * H))+$((X - W))+$((Y - H))"
  reaches_beneath $((X + 1)) $((Y + 1)) || fail "$dpi DPI: a click beside the disc did not reach the window beneath"
  # The tray's small icon: 16 px at 96 DPI, scaled; the circle fills 3/4 of it.
  tray_circle() { # the box of the icon's circle, smoothed edge included, once it has docked
    local image c
    image=$(shot tray)
    for c in $GREY $GREEN $RED; do
      "$SCREEN_PY" box "$image" $TRAY_AREA $c >/dev/null && { "$SCREEN_PY" blob "$image" $TRAY_AREA; return; }
    done
    return 1
  }
  tray_circle_ok() {
    local box
    box=$(tray_circle) || return 1
    set -- $box
    within "$3" $(scaled 12 $dpi) && within "$4" $(scaled 12 $dpi)
  }
  wait_for 15 tray_circle_ok || fail "$dpi DPI: the tray icon's circle is $(tray_circle || echo missing), not 3/4 of the scaled small icon"
  echo "tray icon's circle: $(tray_circle)"
  [ "$percent" -ne 150 ] || keep "$E2E_TMP/tray.png" tray_calibrating_wine150 "60x32+$((SCREEN_W - 60))+0"
  read -r lo _ <<<"$(scaled 12 $dpi)"; read -r _ hi <<<"$(scaled 18 $dpi)"
  wait_for 90 disc_is $RED "$lo" "$hi" || fail "$dpi DPI: no red disc of 12 to 18 logical pixels alone in bad posture"
  [ "$percent" -ne 150 ] || keep "$E2E_TMP/dot.png" overlay_bad_wine150 "$((3 * W))x$((3 * H))+$((X - W))+$((Y - H))"
  reaches_beneath $((X + 1)) $((Y + 1)) || fail "$dpi DPI: a click beside the red disc did not reach the window beneath"

  if [ "$percent" -eq 150 ] && [ -n "${SCREENSHOT_DIR:-}" ]; then
    xdotool mousemove $(tray_icon_centre) click 1
    dashboard() { wine "$probe" windows 2>/dev/null | tr -d '\r' | awk '/ visible=1 / && / title=Plumbline$/' | head -n1; }
    dashboard_up() { [ -n "$(dashboard)" ]; }
    wait_for 15 dashboard_up || fail "$dpi DPI: a click on the tray icon did not open the dashboard"
    sleep 2
    xid=$(dashboard_windows | head -n1)
    import -frame -window "$xid" "$SCREENSHOT_DIR/dashboard_wine150.png"
  fi
  end_job "$APP"; wait "$APP" 2>/dev/null || true

  # The dashboard's layout, from inside.
  QT_QPA_PLATFORM=windows timeout 120 wine "$E2E_TMP/app/overlay-window-test.exe" --gtest_filter='*DashboardShowsEveryTextAndSliderWhole' \
    >"$E2E_TMP/layout.out" 2>&1 || { cat "$E2E_TMP/layout.out"; fail "$dpi DPI: the dashboard's layout case failed"; }
  grep -q '\[  PASSED  \] 1 test' "$E2E_TMP/layout.out" || { cat "$E2E_TMP/layout.out"; fail "$dpi DPI: the layout case did not run"; }
  grep 'device pixel ratio' "$E2E_TMP/layout.out" | tr -d '\r'
  grep -q "device pixel ratio $(python3 -c "print('%.2f' % ($dpi / 96))")" "$E2E_TMP/layout.out" ||
    fail "$dpi DPI: Qt did not take the scaling"
done
echo "ok"
