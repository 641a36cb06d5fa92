# Helpers for the whole-program tests of the overlay, tray icon and dashboard. Source lib.sh
# first, then this file, then start_x.
SCREEN_PY="$SOURCE_DIR/tests/e2e/screen.py"
E2E_SCREEN=${E2E_SCREEN:-1024x768}
SCREEN_W=${E2E_SCREEN%x*}
SCREEN_H=${E2E_SCREEN#*x}
DOT_X=$((SCREEN_W - 46)); DOT_Y=$((SCREEN_H - 94))    # the dot window's top-left corner
DOT_CX=$((DOT_X + 11)); DOT_CY=$((DOT_Y + 11))
TRAY_AREA="$((SCREEN_W - 120)) 0 120 32"               # where start_x --tray puts trayer
GREY=808080; GREEN=3caa5a; RED=e0463c; WHITE=ffffff

shot() { import -window root "$E2E_TMP/$1.png"; echo "$E2E_TMP/$1.png"; }

# The screen now, for the pixel questions: held by the screen reader as @NAME (saved as NAME.png
# beside the logs if the test fails), or a screenshot as shot takes it when there is no reader or
# screenshots are kept (keep copies from $E2E_TMP/NAME.png).
look() {
  if [ -n "${E2E_SCREEN_IN:-}" ] && [ -z "${SCREENSHOT_DIR:-}" ]; then
    pixels grab "$1" "$DISPLAY"
  else
    shot "$1"
  fi
}

# Copies a part of a screenshot into SCREENSHOT_DIR, when set: keep IMAGE NAME WxH+X+Y
keep() {
  [ -n "${SCREENSHOT_DIR:-}" ] || return 0
  mkdir -p "$SCREENSHOT_DIR"
  convert "$1" -crop "$3" +repage "$SCREENSHOT_DIR/$2.png"
}

# An ordinary white window under the dot that logs the mouse buttons it receives.
start_beneath() {
  xev -geometry 180x180+$((DOT_X - 134))+$((DOT_Y - 134)) -name beneath -event button >"$E2E_TMP/xev.log" 2>&1 &
  E2E_PIDS+=($!)
  timeout 10 xdotool search --sync --onlyvisible --name '^beneath$' >/dev/null || fail "the window beneath did not appear"
}

# A click on the middle of the dot must reach the window beneath.
click_reaches_beneath() {
  reaches_beneath "$DOT_CX" "$DOT_CY" || fail "a click on the dot did not reach the window beneath ($1)"
}

start_replay() {
  "$BUILD_DIR/plumbline-replay" "$SOURCE_DIR/tests/fixtures/astronaut_tilt_seq.txt" \
    >"$E2E_TMP/app.out" 2>"$E2E_TMP/app.err" &
  APP=$!
  E2E_PIDS+=($APP)
}

# The tray icon shows this colour (its middle pixels are exact).
tray_is() { [ "$(pixels count "$(look tray)" $TRAY_AREA "$1")" -gt 20 ]; }

# The centre of the tray icon, whatever its state.
tray_icon_centre() {
  local image box c
  image=$(look tray)
  for c in $GREY $GREEN $RED; do
    if box=$(pixels box "$image" $TRAY_AREA $c); then
      set -- $box
      echo $(($1 + $3 / 2)) $(($2 + $4 / 2))
      return 0
    fi
  done
  return 1
}

# The dot shows as a disc of this colour between MIN and MAX pixels across, with only the
# window beneath around it.
dot_is() {
  local image across others
  image=$(look dot)
  across=$(pixels across "$image" $DOT_X $DOT_Y 22 22 "$1")
  others=$((484 - $(pixels count "$image" $DOT_X $DOT_Y 22 22 "$1") - $(pixels count "$image" $DOT_X $DOT_Y 22 22 $WHITE)))
  [ "$across" -ge "$2" ] && [ "$across" -le "$3" ] && [ "$others" -eq 0 ]
}

# Nothing of the dot can be seen: the corner shows the window beneath alone.
dot_is_invisible() { [ "$(pixels count "$(look dot)" $DOT_X $DOT_Y 22 22 $WHITE)" -eq 484 ]; }

# The dot window's top-left corner, while it is mapped.
dot_place() {
  local id
  for id in $(xdotool search --onlyvisible --class '^plumbline$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    [ "$WIDTH" -ne 22 ] || [ "$HEIGHT" -ne 22 ] || { echo "$X $Y"; return 0; }
  done
  return 1
}

# Opens the tray icon's menu with the right button and clicks entry N (0, 1, 2).
tray_menu_choose() {
  local centre menu geometry
  centre=$(tray_icon_centre) || fail "no tray icon to open the menu of"
  xdotool mousemove $centre click 3
  # A right click that comes just after the window manager has hidden the dashboard can open
  # nothing at all (no menu maps for seconds, while one a second later always opens). Such a
  # click is repeated, but only after the whole wait: a second click on a menu that is merely
  # slow to open (the program serves its GUI once a second while its webcam stalls) closes it.
  if ! menu=$(wait_for_menu 2>/dev/null); then
    echo "no tray menu after the right click: clicking again" >&2
    xdotool mousemove $centre click 3
    menu=$(wait_for_menu) || fail "the tray menu did not open"
  fi
  eval "$(xdotool getwindowgeometry --shell "$menu")"
  [ -z "${KEEP_MENU_AS:-}" ] || keep "$(shot menu)" "$KEEP_MENU_AS" "$((WIDTH + 140))x$((HEIGHT + 40))+$((X - 20))+0"
  xdotool mousemove $((X + WIDTH / 3)) $((Y + HEIGHT * (2 * $1 + 1) / 6)) click 1
}

# The tray menu's window (a plumbline window of a menu's size), when one is shown.
menu_window() {
  local id
  for id in $(xdotool search --onlyvisible --class '^plumbline$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    if [ "$HEIGHT" -ge 50 ] && [ "$HEIGHT" -le 100 ] && [ "$WIDTH" -ge 80 ]; then echo "$id"; return 0; fi
  done
  return 1
}

wait_for_menu() {
  wait_for 5 menu_window || return 1
  menu_window
}

# The visible dashboard windows (titled "Plumbline" and larger than the tray's own windows).
dashboard_windows() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Plumbline$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    [ "$WIDTH" -lt 200 ] || echo "$id"
  done
}

dashboard_shown() { [ -n "$(dashboard_windows)" ]; }
map_state() { xwininfo -id "$1" | sed -n 's/.*Map State: //p'; }
is_viewable() { [ "$(map_state "$1")" = IsViewable ]; }
is_unmapped() { [ "$(map_state "$1")" = IsUnMapped ]; }

# Sends the window manager's close request until the window is hidden (or gone).
close_window() {
  local win=$1
  for _ in 1 2 3 4 5; do
    xdotool windowactivate --sync "$win" key alt+F4 2>/dev/null || true
    wait_for 2 is_unmapped "$win" && return 0
    xdotool getwindowname "$win" >/dev/null 2>&1 || return 0
  done
  return 1
}

# Ends the program through the tray menu's Quit; it must exit with status 0 and leave nothing.
quit_through_menu() {
  tray_menu_choose 2
  local status=0
  wait_for 15 job_ended "$APP" || fail "the program did not end after Quit"
  wait "$APP" || status=$?
  [ "$status" -eq 0 ] || { cat "$E2E_TMP/app.err" >&2; fail "exit status $status after Quit, expected 0"; }
  ! tray_icon_centre >/dev/null || fail "the tray icon is still shown after Quit"
  [ -z "$(dashboard_windows)" ] || fail "a dashboard window is still shown after Quit"
  ! grep -q 'Exception in GUI event handler' "$E2E_TMP/app.err" || { cat "$E2E_TMP/app.err" >&2; fail "a GUI handler failed"; }
}
