#!/usr/bin/env bash
# The program in a Wayland session (weston, with Qt's Wayland plugin installed), where a window
# can neither place itself nor stay above the others:
# - weston with XWayland: the program runs on X11 through it; the dot is the grey disc alone in
#   the corner, above a Wayland window that still gets the clicks on it; there is no tray, so
#   the dashboard shows. Headless for the pictures; nested in Xvfb, whose pointer xdotool can
#   move, for the clicks (the headless compositor has no pointer at all).
# - QT_QPA_PLATFORM=wayland chosen by the user is kept: no dot, and one line saying why.
# - weston without XWayland: the dashboard, and one line saying why the dot cannot be shown.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/gui_lib.sh"
no_tray="No system tray found: showing the Plumbline window instead; closing it quits."
source "$(dirname "$0")/wayland_lib.sh"
export XDG_SESSION_TYPE=wayland
unset QT_QPA_PLATFORM

start_program() {
  "$BUILD_DIR/plumbline-replay" "$SOURCE_DIR/tests/fixtures/coffee_no_person.png" >"$E2E_TMP/app.out" 2>"$E2E_TMP/app.err" &
  APP=$!
  E2E_PIDS+=($APP)
}
stop_program() {
  end_job "$APP" 2>/dev/null || true
  wait "$APP" 2>/dev/null || true
}
stderr_is() { printf '%s\n' "$@" | cmp -s - "$E2E_TMP/app.err"; }
# No grey on the compositor's output: neither dot nor dashboard. A program's windows stay on it
# for a moment after the program has ended, while XWayland and weston let go of them.
nothing_pictured() {
  local image
  image=$(wayland_shot "$1") || return 1
  [ "$("$SCREEN_PY" count "$image" 0 0 $SCREEN_W $SCREEN_H $GREY)" -eq 0 ]
}

# --- Headless weston with XWayland -----------------------------------------------------------
start_weston headless --xwayland --debug  # --debug lets weston-screenshooter in
export DISPLAY=$XDISPLAY
start_program
wait_for 30 disc_alone xwayland || fail "no grey disc alone in the corner under XWayland"
wait_for 10 dashboard_shown || fail "no dashboard on XWayland, where there is no tray"
wait_for 5 stderr_is "$no_tray" || { cat -A "$E2E_TMP/app.err"; fail "standard error is not the no-tray line alone"; }
stop_program
wait_for 10 nothing_pictured ended || fail "the program's dot or dashboard stayed on the screen after it ended"

# The user's own choice of Wayland stands: the dashboard, and why there is no dot.
QT_QPA_PLATFORM=wayland start_program
wait_for 30 dashboard_pictured chosen || fail "no dashboard on Wayland chosen by QT_QPA_PLATFORM"
disc_alone chosen && fail "a dot shows on Wayland"
wait_for 5 stderr_is "Qt runs on Wayland (QT_QPA_PLATFORM): the corner dot is not shown, as a Wayland window can neither place itself nor stay above the others." "$no_tray" ||
  { cat -A "$E2E_TMP/app.err"; fail "standard error is not the two lines"; }
stop_program
stop_weston

# --- Headless weston without an X display -----------------------------------------------------
unset DISPLAY
start_weston headless --debug
start_program
wait_for 30 dashboard_pictured wayland || fail "no dashboard in a Wayland session without an X display"
wait_for 5 stderr_is "No X display in this Wayland session: the corner dot is not shown, as a Wayland window can neither place itself nor stay above the others." "$no_tray" ||
  { cat -A "$E2E_TMP/app.err"; fail "standard error is not the two lines"; }
job_running "$APP" || fail "the program ended"
stop_program
stop_weston

# --- Weston with XWayland on a virtual X screen, for the clicks -------------------------------
# Larger than weston's window: the pointer must come into it from outside before weston follows it.
E2E_SCREEN=$((SCREEN_W + 40))x$((SCREEN_H + 40)) start_x
xdotool mousemove $((SCREEN_W + 20)) $((SCREEN_H + 20))
start_weston x11 --xwayland
# No window manager: weston's window sits at the screen's origin.
weston_window() { xwininfo -root -tree | grep -q '"Weston Compositor'; }
wait_for 10 weston_window || { cat "$E2E_TMP/weston.log"; fail "weston's window did not show"; }
# Under the dot a Wayland window that logs the presses it receives.
stdbuf -oL weston-eventdemo --width=$((SCREEN_W - 20)) --height=$((SCREEN_H - 20)) --no-border --log-button \
  >"$E2E_TMP/demo.log" 2>&1 &
E2E_PIDS+=($!)
sleep 1
DISPLAY=$XDISPLAY start_program
program_windows() { [ -n "$(DISPLAY=$XDISPLAY xdotool search --onlyvisible --class '^plumbline$' 2>/dev/null)" ]; }
wait_for 30 program_windows || fail "the program shows no window on XWayland"
sleep 1
presses() { grep -c "$1" "$2" || true; }
more_presses() { [ "$(presses "$1" "$2")" -gt "$3" ]; }
click_reaches() { # X Y PATTERN LOG
  local before
  before=$(presses "$3" "$4")
  xdotool mousemove $1 $2 click 1
  wait_for 2 more_presses "$3" "$4" "$before"
}
click_reaches $((DOT_X - 40)) $((DOT_Y - 40)) 'state: pressed' "$E2E_TMP/demo.log" ||
  fail "a click beside the dot did not reach the Wayland window beneath"
if click_reaches $((DOT_X + 11)) $((DOT_Y + 11)) 'state: pressed' "$E2E_TMP/demo.log"; then
  echo "note: a click on the dot reaches a Wayland window beneath"
else
  echo "note: a click on the dot's square stays with XWayland; a Wayland window beneath does not get it"
fi

# Over it an X window through XWayland (xev), white, that logs its presses: the disc alone shows
# on it, and clicks beside the dot, on it and on its window's corner reach it.
DISPLAY=$XDISPLAY xev -geometry $((SCREEN_W - 20))x$((SCREEN_H - 60)) -name beneath -event button >"$E2E_TMP/xev.log" 2>&1 &
E2E_PIDS+=($!)
DISPLAY=$XDISPLAY timeout 10 xdotool search --sync --onlyvisible --name '^beneath$' >/dev/null || fail "the X window beneath did not show"
dot_alone() {
  local image
  image=$(shot nested)
  [ "$("$SCREEN_PY" across "$image" $DOT_X $DOT_Y 22 22 $GREY)" -eq 10 ] &&
    [ $(($("$SCREEN_PY" count "$image" $DOT_X $DOT_Y 22 22 $GREY) + $("$SCREEN_PY" count "$image" $DOT_X $DOT_Y 22 22 $WHITE))) -eq 484 ]
}
xdotool mousemove $((DOT_X - 100)) $((DOT_Y - 100))  # weston draws the pointer
wait_for 10 dot_alone || fail "no grey disc alone over the X window beneath"
for at in "$((DOT_X - 40)) $((DOT_Y - 40))" "$((DOT_X + 11)) $((DOT_Y + 11))" "$((DOT_X + 1)) $((DOT_Y + 1))"; do
  click_reaches $at ButtonPress "$E2E_TMP/xev.log" || fail "a click at $at did not reach the X window beneath"
done
stop_program
echo "ok"
