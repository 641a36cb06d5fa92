#!/usr/bin/env bash
# The running program keeps to a handful of threads, each with a name of its own: sampled from
# the start through calibration, good and bad posture (each change redraws the tray icon and
# the dot), with no thread left under the executable's default name.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/gui_lib.sh"
start_x --wm --tray
start_replay
# The loop names the main thread first thing; a sample before that would see the default name.
wait_for 10 grep -qx plumbline /proc/"$APP"/comm \
  || fail "the main thread never named itself: $(cat /proc/"$APP"/comm 2>/dev/null) $(cat "$E2E_TMP/app.err")"

most=0
check_threads() {
  local names count
  names=$(cat /proc/"$APP"/task/*/comm 2>/dev/null) || fail "the program ended early: $(cat "$E2E_TMP/app.err")"
  count=$(echo "$names" | wc -l)
  [ "$count" -le 6 ] || fail "$count threads: $(echo $names)"
  [ "$count" -le "$most" ] || most=$count
  ! echo "$names" | grep -qx 'plumbline-repla' || fail "a thread without a name of its own: $(echo $names)"
  [ "$(cat /proc/"$APP"/comm)" = plumbline ] || fail "the main thread is named $(cat /proc/"$APP"/comm)"
}

deadline=$((SECONDS + 40))
until tray_is $RED; do
  [ $SECONDS -lt $deadline ] || fail "the tray icon never turned red"
  check_threads
  sleep 0.3
done
for _ in $(seq 5); do check_threads; sleep 0.3; done
echo "ok (at most $most threads)"
