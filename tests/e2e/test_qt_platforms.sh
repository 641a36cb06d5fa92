#!/usr/bin/env bash
# The program on each Qt platform that QT_QPA_PLATFORM may name: it runs without a crash until
# it is ended, showing the dot where the platform can and the dashboard where it cannot, with
# one line on standard error saying why there is no dot. A fatal report on a platform that shows
# no window on a screen goes to standard error alone: no box that nobody could dismiss.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/gui_lib.sh"
source "$(dirname "$0")/wayland_lib.sh"
unset QT_QPA_PLATFORM XDG_SESSION_TYPE

# Long enough for the first samples, the dashboard and a few rounds of the tray's check.
RUN_SECONDS=8
FRAMES="$SOURCE_DIR/tests/fixtures/coffee_no_person.png"  # nobody in view: the dot stays grey
no_tray="No system tray found: showing the Plumbline window instead; closing it quits."
no_screen() { echo "Qt runs on the $1 platform (QT_QPA_PLATFORM): the corner dot is not shown, as that platform shows no window on a screen."; }
on_wayland="Qt runs on Wayland (QT_QPA_PLATFORM): the corner dot is not shown, as a Wayland window can neither place itself nor stay above the others."

# Starts plumbline-replay on FRAMES with QT_QPA_PLATFORM=$1, under timeout, which gives it a
# process group of its own and ends it with SIGTERM after RUN_SECONDS (status 143), unless it
# ends first. Its pid is APP.
start_on() {
  QT_QPA_PLATFORM=$1 timeout -s TERM --preserve-status -k 5 $RUN_SECONDS \
    "$BUILD_DIR/plumbline-replay" "${2:-$FRAMES}" >"$E2E_TMP/app.out" 2>"$E2E_TMP/app.err" &
  APP=$!
  E2E_PIDS+=($APP)
}
# Waits for the program's end; its status must be $1.
ends_with() {
  local status=0
  wait "$APP" || status=$?
  [ "$status" -eq "$1" ] || { cat "$E2E_TMP/app.err" >&2; fail "$CASE: exit status $status, expected $1${2:+ ($2)}"; }
}
# Standard error holds exactly these lines (none: it is empty).
stderr_is() {
  { [ $# -eq 0 ] || printf '%s\n' "$@"; } | cmp -s - "$E2E_TMP/app.err" ||
    { cat -A "$E2E_TMP/app.err"; fail "$CASE: standard error is not: ${*:-empty}"; }
}
# Windows of the program on the X display in DISPLAY.
x_windows() { xdotool search --class '^plumbline$' 2>/dev/null || true; }

start_x --tray
start_beneath  # white under the dot
XVFB_DISPLAY=$DISPLAY
start_weston headless --xwayland --debug  # --debug lets weston-screenshooter in

# shows: the dot; the dashboard; or neither, as nothing is on a screen (offscreen, minimal),
# where the program still takes the dashboard's path.
# name              X display  QT_QPA_PLATFORM  shows
cases=(
  "offscreen-no-x   none       offscreen        nothing"
  "offscreen        xvfb       offscreen        nothing"
  "minimal          xvfb       minimal          nothing"
  "wayland          xwayland   wayland          dashboard"
  "xcb              xvfb       xcb              dot"
)
for row in "${cases[@]}"; do
  read -r CASE x platform shows <<<"$row"
  echo "case $CASE"
  case $x in
    none) unset DISPLAY ;;
    xvfb) export DISPLAY=$XVFB_DISPLAY ;;
    xwayland) export DISPLAY=$XDISPLAY ;;
  esac
  case $shows in
    nothing)
      # Neither the dot nor the dashboard can be seen: nothing of the program reaches the X display.
      start_on "$platform"
      sleep 3
      [ -z "${DISPLAY:-}" ] || [ -z "$(x_windows)" ] || fail "$CASE: the program made a window on the X display"
      ends_with 143 "not ended by timeout's SIGTERM: it crashed or quit"
      stderr_is "$(no_screen "$platform")" "$no_tray"
      ;;
    dashboard)
      XDG_SESSION_TYPE=wayland start_on "$platform"
      wait_for $((RUN_SECONDS - 2)) dashboard_pictured "$CASE" || fail "$CASE: no dashboard on the compositor's output"
      ! disc_alone "$CASE" || fail "$CASE: a dot shows"
      [ -z "$(x_windows)" ] || fail "$CASE: the program made a window on the X display"
      ends_with 143 "not ended by timeout's SIGTERM: it crashed or quit"
      stderr_is "$on_wayland" "$no_tray"
      ;;
    dot)
      # The tray is there: the grey dot alone, no dashboard, nothing on standard error; ended
      # through the tray menu's Quit.
      start_on "$platform"
      wait_for $((RUN_SECONDS - 3)) dot_is $GREY 10 10 || fail "$CASE: no grey dot in the corner"
      [ -z "$(dashboard_windows)" ] || fail "$CASE: the dashboard shows although the tray is there"
      quit_through_menu
      stderr_is
      ;;
  esac
done

# The fatal report on a platform that shows no window on a screen, with an X display present:
# standard error alone, and the exit at once. Here the frame list does not exist.
export DISPLAY=$XVFB_DISPLAY
for platform in offscreen minimal; do
  CASE="fatal report on $platform"
  echo "case $CASE"
  start_on "$platform" "$E2E_TMP/missing.txt"
  ends_with 1 "waited on an error box nobody can see"
  stderr_is "Could not open frame list $E2E_TMP/missing.txt"
done

# Wayland chosen where no compositor answers, beside an X display: reported, where Qt would
# abort the process.
CASE="wayland without a compositor"
echo "case $CASE"
WAYLAND_DISPLAY=plumbline-missing start_on wayland
ends_with 1 "no report of the missing compositor"
stderr_is "Plumbline crashed:" "Cannot reach the Wayland compositor plumbline-missing"
echo "ok"
