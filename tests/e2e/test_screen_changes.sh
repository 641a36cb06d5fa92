#!/usr/bin/env bash
# The desktop changes under the running program: a new resolution, monitors set and unset with
# xrandr, another primary monitor, the unplugging of the one the dot sat on. Within a second of
# each change the grey dot sits at (W - 46, H - 94) of the primary monitor, measured from where
# that monitor starts. Frames without a person keep the program calibrating, so the dot shows.
source "$(dirname "$0")/lib.sh"
E2E_SCREEN=1280x1024  # Xvfb cannot grow past the size it starts with
source "$(dirname "$0")/gui_lib.sh"
start_x --wm --tray
xrandr --newmode 1024x768 40 1024 1025 1026 1027 768 769 770 771
xrandr --addmode screen 1024x768

"$BUILD_DIR/plumbline-replay" "$SOURCE_DIR/tests/fixtures/coffee_no_person.png" >"$E2E_TMP/app.out" 2>"$E2E_TMP/app.err" &
APP=$!
E2E_PIDS+=($APP)

# The dot is a 10 px grey disc in the corner of the monitor at X Y of size W H.
dot_in_corner_of() {
  local x=$(($1 + $3 - 46)) y=$(($2 + $4 - 94))
  [ "$(dot_place)" = "$x $y" ] && [ "$(pixels across "$(look dot)" $x $y 22 22 $GREY)" -eq 10 ]
}
# Runs the change in the remaining arguments, then waits for the dot to reach the corner of the
# monitor at X Y of size W H, and says how long that took. The program moves the dot as soon as
# Qt tells it of the change; the test allows for a loaded machine.
after() {
  local monitor=("$1" "$2" "$3" "$4") start; shift 4
  "$@" >/dev/null
  start=$(date +%s%N)
  wait_for 3 dot_in_corner_of "${monitor[@]}" ||
    fail "after '$*' the dot sits at $(dot_place || echo nowhere), not in the corner of the ${monitor[2]}x${monitor[3]} monitor at ${monitor[0]},${monitor[1]} ($(xrandr --listmonitors | tr '\n' ';'))"
  echo "$* : in the corner after $((($(date +%s%N) - start) / 1000000)) ms"
}

primary() { xrandr --delmonitor "$1" && xrandr --setmonitor "*$1" "$2" none; }

wait_for 30 dot_in_corner_of 0 0 1280 1024 || fail "the dot did not show in the corner at start"
after 0 0 1024 768 xrandr --output screen --mode 1024x768 --fb 1024x768
# Two monitors side by side over the screen's own; one of them is primary.
after 0 0 600 768 xrandr --setmonitor '*left' 600/159x768/203+0+0 none
after 600 0 424 600 xrandr --setmonitor '*right' 424/112x600/159+600+0 none
# The primary changes back and forth (a monitor is set anew by taking it out and adding it).
after 0 0 600 768 primary left 600/159x768/203+0+0
after 600 0 424 600 primary right 424/112x600/159+600+0
# The primary monitor, where the dot sits, is unplugged; with none marked primary, Qt takes the
# first that the server lists, the remaining one set by hand.
after 0 0 600 768 xrandr --delmonitor right
after 0 0 1024 768 xrandr --delmonitor left
after 0 0 1280 1024 xrandr --output screen --mode 1280x1024 --fb 1280x1024
[ ! -s "$E2E_TMP/app.err" ] || { cat "$E2E_TMP/app.err" >&2; fail "the program wrote to standard error"; }
job_running "$APP" || fail "the program ended"
echo "ok"
