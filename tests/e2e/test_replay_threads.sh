#!/usr/bin/env bash
# The running program keeps to a handful of threads, each with a name of its own: sampled from
# the start through calibration, good and bad posture (each change redraws the tray icon and
# the dot), with no thread left under the executable's default name.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/gui_lib.sh"
start_x --wm --tray
start_replay
most=0
check_threads() {
  local names count
  job_running "$APP" || fail "the program ended early: $(cat "$E2E_TMP/app.err")"
  names=$(cat /proc/"$APP"/task/*/comm 2>/dev/null) || fail "the program ended early: $(cat "$E2E_TMP/app.err")"
  count=$(echo "$names" | wc -l)
  [ "$count" -le 6 ] || fail "$count threads: $(echo $names)"
  [ "$count" -le "$most" ] || most=$count
  ! echo "$names" | grep -qx 'plumbline-repla' || fail "a thread without a name of its own: $(echo $names)"
  [ "$(cat /proc/"$APP"/comm)" = plumbline ] || fail "the main thread is named $(cat /proc/"$APP"/comm)"
}

# From the program's first steps on: until it has named its main thread, the kernel's name for
# it (the executable's) is all there is.
named() { [ "$(cat /proc/"$APP"/comm)" = plumbline ]; }
wait_for --alive "$APP" 10 named || fail "the program never named its main thread: $(cat "$E2E_TMP/app.err")"
deadline=$((SECONDS + 40))
until tray_is $RED; do
  [ $SECONDS -lt $deadline ] || fail "the tray icon never turned red"
  check_threads
  sleep 0.3
done
for _ in $(seq 5); do check_threads; sleep 0.3; done
echo "ok (at most $most threads)"
