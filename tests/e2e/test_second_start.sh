#!/usr/bin/env bash
# A second start while Plumbline runs: it asks the running copy for its dashboard, which comes up
# restored, raised and focused, and ends with status 0 without looking at the webcam, the settings
# or the model; a link put in place of its FIFO is never written through. Once the running copy
# has been killed, a new start runs as the first again.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/gui_lib.sh"
start_x --wm --tray
start_replay
wait_for 30 tray_icon_centre || fail "no tray icon"

# Starts the program itself (its webcam is missing here) and expects it to end at once with
# status 0, quietly, having touched none of the files of a running copy.
second_start() {
  local status=0 pid
  strace -f -qq -e trace=%file -o "$E2E_TMP/second.files" "$BUILD_DIR/plumbline" \
    >"$E2E_TMP/second.out" 2>"$E2E_TMP/second.err" &
  pid=$!
  wait_for 15 job_ended "$pid" || { end_job "$pid"; fail "the second start did not end ($1)"; }
  wait $pid || status=$?
  [ "$status" -eq 0 ] || { cat "$E2E_TMP/second.err" >&2; fail "the second start ended with status $status ($1)"; }
  [ ! -s "$E2E_TMP/second.err" ] && [ ! -s "$E2E_TMP/second.out" ] || { cat "$E2E_TMP/second.err" >&2; fail "the second start wrote to the console ($1)"; }
  ! grep -q '/dev/video' "$E2E_TMP/second.files" || fail "the second start looked for the webcam ($1)"
  ! grep -q 'settings.json' "$E2E_TMP/second.files" || fail "the second start looked at the settings ($1)"
  ! grep -q 'pose_landmarker' "$E2E_TMP/second.files" || fail "the second start looked for the model ($1)"
}
is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
shown_and_focused() { is_viewable "$1" && is_active "$1"; }

# Before the dashboard was ever opened: the second start builds it.
second_start "no dashboard yet"
wait_for 10 dashboard_shown || fail "the second start did not bring up the dashboard"
win=$(dashboard_windows)
[ "$(echo "$win" | wc -l)" -eq 1 ] || fail "more than one dashboard window: $win"

# Closed (hidden), minimised, and covered by a window that has the focus: each time the same
# window comes back to the front with the focus.
cover_window() { xev -geometry 600x500+0+0 -name cover -event button >/dev/null 2>&1 & E2E_PIDS+=($!); }
for how in closed minimised covered; do
  case $how in
    closed)
      for _ in 1 2 3 4 5; do
        xdotool windowactivate --sync "$win" key alt+F4
        wait_for 2 is_unmapped "$win" && break
      done
      is_unmapped "$win" || fail "closing did not hide the dashboard" ;;
    minimised)
      xdotool windowminimize --sync "$win"
      wait_for 5 is_unmapped "$win" || fail "the dashboard was not minimised" ;;
    covered)
      cover_window
      cover=$(timeout 10 xdotool search --sync --onlyvisible --name '^cover$' | head -n1) || fail "no covering window"
      xdotool windowactivate --sync "$cover"
      wait_for 5 is_active "$cover" || fail "the covering window did not take the focus" ;;
  esac
  second_start "$how"
  wait_for 10 shown_and_focused "$win" || fail "the second start did not bring back the dashboard, focused ($how)"
  [ "$(dashboard_windows)" = "$win" ] || fail "another dashboard window was built ($how)"
done

# A link to a file of the user's put in place of the running copy's FIFO: a second start never
# writes through it, and the running copy makes its FIFO again, which the start then reaches.
printf precious >"$E2E_TMP/precious"
rm "$XDG_RUNTIME_DIR/plumbline.show"
ln -s "$E2E_TMP/precious" "$XDG_RUNTIME_DIR/plumbline.show"
xdotool windowminimize --sync "$win"
wait_for 5 is_unmapped "$win" || fail "the dashboard was not minimised (link)"
second_start "a link in place of the FIFO"
[ "$(cat "$E2E_TMP/precious")" = precious ] || fail "the second start wrote through the link: $(cat "$E2E_TMP/precious")"
[ -p "$XDG_RUNTIME_DIR/plumbline.show" ] || fail "the running copy did not make its FIFO again"
wait_for 10 shown_and_focused "$win" || fail "the second start did not reach the running copy past the link"

# The running copy killed outright: its claim goes with it, and a new start runs as the first.
end_job "$APP" KILL
wait "$APP" 2>/dev/null || true
wait_for 10 test -z "$(dashboard_windows)" || fail "the killed copy's dashboard stayed"
start_replay
wait_for 30 tray_icon_centre || { cat "$E2E_TMP/app.err" >&2; fail "after the first copy was killed, a new start did not run"; }
job_running "$APP" || fail "the new start ended"
second_start "after the kill"
wait_for 10 dashboard_shown || fail "the new copy did not show its dashboard for a second start"
quit_through_menu
echo "ok"
