#!/usr/bin/env bash
# The tray host goes away under the running program and another one starts. While there is no
# tray, the program acts as when it starts without one: the dashboard shows, and closing it
# quits. Once a tray is back, the icon docks in the current state's colour (green: an upright
# user, replayed), its menu works, and closing the dashboard only hides it again.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/gui_lib.sh"
start_x --wm --tray
expected="No system tray found: showing the Plumbline window instead; closing it quits."

start_upright() {
  "$BUILD_DIR/plumbline-replay" "$SOURCE_DIR/tests/fixtures/astronaut.png" >"$E2E_TMP/app.out" 2>"$E2E_TMP/app.err" &
  APP=$!
  E2E_PIDS+=($APP)
}
end_tray() {
  end_job "$E2E_TRAY"
  wait "$E2E_TRAY" 2>/dev/null || true
}
lines_said() { [ "$(grep -cxF "$expected" "$E2E_TMP/app.err")" -eq "$1" ]; }

start_upright
wait_for 30 tray_is $GREEN || fail "the tray icon did not turn green"
[ -z "$(dashboard_windows)" ] || fail "the dashboard shows although a tray is there"

# The tray goes: the dashboard comes up by itself, with the one line on standard error.
end_tray
wait_for 5 dashboard_shown || fail "the dashboard did not show when the tray went away"
win=$(dashboard_windows)
wait_for 2 lines_said 1 || { cat -A "$E2E_TMP/app.err"; fail "standard error is not the one line"; }
! tray_icon_centre >/dev/null || fail "an icon is still shown where the tray was"

# A new tray: the icon docks, green, not in the grey it started with.
start_tray
wait_for 10 tray_is $GREEN || fail "the icon did not come back green in the new tray"
close_window "$win" || fail "closing the dashboard did not hide it once a tray was back"
sleep 1
job_running "$APP" || fail "closing the dashboard ended the program although a tray is back"
tray_menu_choose 0
wait_for 5 is_viewable "$win" || fail "Open Plumbline in the new tray's menu did not bring the dashboard back"
close_window "$win" || fail "closing the dashboard did not hide it"

# Without a tray again, closing the dashboard ends the program.
end_tray
wait_for 5 is_viewable "$win" || fail "the dashboard did not show when the new tray went away"
wait_for 2 lines_said 2 || { cat -A "$E2E_TMP/app.err"; fail "standard error does not hold the line twice"; }
close_window "$win" || fail "closing the dashboard did not hide it"
wait_for 15 job_ended "$APP" || fail "closing the dashboard without a tray did not end the program"
status=0; wait "$APP" || status=$?
[ "$status" -eq 0 ] || { cat "$E2E_TMP/app.err" >&2; fail "exit status $status after closing, expected 0"; }
[ "$(grep -cvxF "$expected" "$E2E_TMP/app.err")" -eq 0 ] || { cat "$E2E_TMP/app.err" >&2; fail "the program wrote something else to standard error"; }

# And the menu of a tray that comes back quits as ever.
start_tray
start_upright
wait_for 30 tray_is $GREEN || fail "the tray icon did not turn green (second run)"
end_tray
wait_for 5 dashboard_shown || fail "the dashboard did not show when the tray went away (second run)"
start_tray
wait_for 10 tray_is $GREEN || fail "the icon did not come back green (second run)"
quit_through_menu
echo "ok"
