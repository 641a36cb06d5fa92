#!/usr/bin/env bash
# A desktop without a notification area: the program says so in one line on standard error
# and shows its dashboard; closing that window then ends the program with status 0. When a
# tray appears later, the icon docks and closing the window only hides it again.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/gui_lib.sh"
start_x --wm

expected="No system tray found: showing the Plumbline window instead; closing it quits."

# No tray at all.
start_replay
wait_for 30 dashboard_shown || fail "without a tray the dashboard was not shown"
win=$(dashboard_windows)
printf '%s\n' "$expected" | cmp -s - "$E2E_TMP/app.err" || { cat -A "$E2E_TMP/app.err"; fail "standard error is not the one line"; }
close_window "$win" || fail "closing the dashboard did not hide it"
wait_for 15 job_ended "$APP" || fail "closing the dashboard did not end the program"
status=0; wait "$APP" || status=$?
[ "$status" -eq 0 ] || { cat "$E2E_TMP/app.err" >&2; fail "exit status $status after closing, expected 0"; }
[ -z "$(dashboard_windows)" ] || fail "a dashboard window is left"

# The tray comes later.
start_replay
wait_for 30 dashboard_shown || fail "without a tray the dashboard was not shown (second run)"
win=$(dashboard_windows)
trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 32 \
  >"$E2E_TMP/tray.log" 2>&1 & E2E_PIDS+=($!)
wait_for 30 tray_icon_centre || fail "the icon did not dock when the tray appeared"
close_window "$win" || fail "closing the dashboard did not hide it once a tray was there"
sleep 1
job_running "$APP" || fail "closing the dashboard ended the program although a tray is there"
tray_menu_choose 0
wait_for 5 is_viewable "$win" || fail "Open Plumbline did not bring the dashboard back"
quit_through_menu
echo "ok"
