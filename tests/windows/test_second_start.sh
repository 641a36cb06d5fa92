#!/usr/bin/env bash
# A second start of Plumbline.exe under Wine while plumbline-replay.exe runs: it ends with status
# 0 at once, without the webcam's error box and without opening the settings or the model, and the
# running copy's dashboard comes up restored and focused (raised above another program's window
# only on Windows itself, see below). Once the running copy has been killed, a new start runs as
# the first again.
source "$(dirname "$0")/lib.sh"
source "$SOURCE_DIR/tests/e2e/gui_lib.sh"
start_x --wm --tray
start_wine_prefix
probe=$(win_exe win-probe.exe)

start_first() {
  wine "$(win_exe plumbline-replay.exe)" "$(winpath "$SOURCE_DIR/tests/fixtures/astronaut_tilt_seq.txt")" \
    >"$E2E_TMP/app.out" 2>"$E2E_TMP/app.err" &
  APP=$!
  E2E_PIDS+=($APP)
  wait_for 90 tray_icon_centre || { cat "$E2E_TMP/app.err" >&2; fail "no tray icon ($1)"; }
}

# Plumbline.exe, which would find no webcam here and say so in a box: it must end by itself
# with status 0 having opened none of the running copy's files.
second_start() {
  local status=0 pid
  strace -f -qq -e trace=open,openat -o "$E2E_TMP/second.files" wine "$(win_exe Plumbline.exe)" \
    >"$E2E_TMP/second.out" 2>"$E2E_TMP/second.err" &
  pid=$!
  wait_for 60 job_ended "$pid" || { end_job "$pid"; fail "the second start did not end ($1)"; }
  wait $pid || status=$?
  [ "$status" -eq 0 ] || { cat "$E2E_TMP/second.err" >&2; fail "the second start ended with status $status ($1)"; }
  ! grep -q 'settings.json' "$E2E_TMP/second.files" || fail "the second start opened the settings ($1)"
  ! grep -q 'pose_landmarker' "$E2E_TMP/second.files" || fail "the second start opened the model ($1)"
}
visible_dashboards() { wine "$probe" windows 2>/dev/null | tr -d '\r' | grep -c ' visible=1 .* title=Plumbline$' || true; }
is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
shown_and_focused() { is_viewable "$1" && is_active "$1"; }

start_first "first start"
second_start "no dashboard yet"
wait_for 15 dashboard_shown || fail "the second start did not bring up the dashboard"
win=$(dashboard_windows)
[ "$(visible_dashboards)" -eq 1 ] || fail "not one dashboard window"

for how in closed minimised covered; do
  case $how in
    closed)
      for _ in 1 2 3 4 5; do
        xdotool windowactivate --sync "$win" key alt+F4
        wait_for 3 is_unmapped "$win" && break
      done
      is_unmapped "$win" || fail "closing did not hide the dashboard" ;;
    minimised)
      xdotool windowminimize --sync "$win"
      wait_for 5 is_unmapped "$win" || fail "the dashboard was not minimised" ;;
    covered)
      wine notepad >/dev/null 2>&1 & E2E_PIDS+=($!)
      cover=$(timeout 30 xdotool search --sync --onlyvisible --name 'Notepad' | head -n1) || fail "no covering window"
      xdotool windowmove --sync "$cover" 0 0 windowsize --sync "$cover" 1000 700
      xdotool windowactivate --sync "$cover"
      wait_for 5 is_active "$cover" || fail "the covering window did not take the focus" ;;
  esac
  second_start "$how"
  if [ $how = covered ]; then
    # Wine leaves a shown window under the one that has the focus; the tray's Open does no better
    # here. Raising it above Notepad and giving it the focus are Windows's part, not Wine's.
    wait_for 15 is_viewable "$win" || fail "the dashboard is not shown ($how)"
  else
    wait_for 15 shown_and_focused "$win" || fail "the second start did not bring back the dashboard, focused ($how)"
  fi
  [ "$(visible_dashboards)" -eq 1 ] || fail "not one dashboard window ($how)"
done

# Killed outright, the running copy's claim goes with it.
end_job "$APP" KILL
wait "$APP" 2>/dev/null || true
wait_for 15 test -z "$(dashboard_windows)" || fail "the killed copy's dashboard stayed"
start_first "after the kill"
job_running "$APP" || fail "the new start ended"
second_start "after the kill"
wait_for 15 dashboard_shown || fail "the new copy did not show its dashboard for a second start"
echo "ok"
