#!/usr/bin/env bash
# plumbline itself on the virtual webcam, which serves the tilt sequence (upright, rotated 20°,
# upright) at 15 frames a second: the tray icon and the corner dot go grey, green, red, green
# again, on a device that offers 640 x 480, one that offers only 1280 x 720 and one that offers
# only 320 x 240. On the first, the dashboard opens from the tray and follows the state. Quit
# ends the program with status 0 each time.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/webcam_lib.sh"
start_x --wm --tray
start_beneath
sequence="$SOURCE_DIR/tests/fixtures/astronaut_tilt_seq.txt"

# The dashboard's place on the screen, its frame left out (xwininfo's absolute corner).
client_area() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    /^ *Width:/ {w = $NF} /^ *Height:/ {h = $NF} END {print x, y, w, h}'
}
dashboard_dot_is() {
  local area
  area=$(client_area "$1")
  [ "$(pixels count "$(look window)" $area "$2")" -ge 40 ]
}
# The top quarter of the dashboard, where its status and totals texts are.
dashboard_texts() {
  local x y w h
  read -r x y w h <<<"$(client_area "$1")"
  convert "$(shot window)" -crop "${w}x$((h / 4))+$x+$y" +repage "$E2E_TMP/$2.png"
}

# sizes offered | the size the program must run on | whether to look at the dashboard
while IFS='|' read -r offered size dashboard; do
  [ -n "$offered" ] || continue
  start_on_webcam VIRTUAL_WEBCAM_SOURCE="$sequence" VIRTUAL_WEBCAM_FPS=15 VIRTUAL_WEBCAM_SIZES="$offered" "$BUILD_DIR/plumbline"
  wait_for 30 dot_is $GREY 10 10 || { cat "$E2E_TMP/app.err" >&2; fail "$offered: no 10 px grey dot while calibrating"; }
  tray_is $GREY || fail "$offered: the tray icon is not grey while calibrating"
  wait_for 30 tray_is $GREEN || fail "$offered: the tray icon never turned green"
  dot_is_invisible || fail "$offered: the dot shows in good posture"
  if [ "$dashboard" = yes ]; then
    xdotool mousemove $(tray_icon_centre) click 1
    wait_for 10 dashboard_shown || fail "a click on the tray icon did not open the dashboard"
    win=$(dashboard_windows)
    wait_for 5 dashboard_dot_is "$win" $GREEN || fail "the dashboard's dot is not green in good posture"
  fi
  wait_for 30 tray_is $RED || fail "$offered: the tray icon never turned red"
  wait_for 2 dot_is $RED 12 18 || fail "$offered: no red dot 12 to 18 px across in bad posture"
  if [ "$dashboard" = yes ]; then
    wait_for 5 dashboard_dot_is "$win" $RED || fail "the dashboard's dot did not turn red with the tray icon"
    dashboard_texts "$win" texts1; sleep 1.5; dashboard_texts "$win" texts2
    ! cmp -s "$E2E_TMP/texts1.png" "$E2E_TMP/texts2.png" || fail "the dashboard's texts did not change in 1.5 s"
  fi
  wait_for 30 tray_is $GREEN || fail "$offered: the tray icon did not turn green again"
  [ "$dashboard" != yes ] || wait_for 5 dashboard_dot_is "$win" $GREEN || fail "the dashboard's dot did not turn green again"
  [ "$(delivered_sizes)" = "$size" ] || fail "$offered: frames of $(delivered_sizes | xargs), expected $size"
  echo "$offered: grey, green, red, green on $(frames_delivered) frames of $size"
  quit_through_menu
done <<'TABLE'
640x480,1280x720|640x480|yes
1280x720|1280x720|no
320x240|320x240|no
TABLE
echo "ok"
