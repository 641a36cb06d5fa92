#!/usr/bin/env bash
# The harness itself (tests/support/test_session.py and lib.sh): once a test has ended, its
# session ends whatever the test left running, a child, an orphan in a session of its own and a
# process that ignores SIGTERM alike; the test's folder is removed after a pass and kept, named,
# after a failure; the test's status is the session's; job_running tells an ended job from a
# running one.
set -euo pipefail
session="$SOURCE_DIR/tests/support/test_session.py"
work=$(mktemp -d /tmp/plumbline-harness.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cat >"$work/leaves.sh" <<'SCRIPT'
sleep 300 &
echo $! >"$E2E_TMP/child"
setsid bash -c 'echo $$ >"$0/orphan"; exec sleep 300' "$E2E_TMP" &
bash -c 'trap "" TERM; echo $$ >"$0/stubborn"; while :; do sleep 0.1; done' "$E2E_TMP" &
while [ ! -s "$E2E_TMP/orphan" ] || [ ! -s "$E2E_TMP/stubborn" ]; do sleep 0.05; done
cp "$E2E_TMP"/child "$E2E_TMP"/orphan "$E2E_TMP"/stubborn "$OUT/"
echo "a log line" >"$E2E_TMP/app.err"
exit "$STATUS"
SCRIPT

# True while PID still runs the command of ours it was given to (a check, no signal).
runs() { [ -r "/proc/$1/cmdline" ] && tr '\0' ' ' <"/proc/$1/cmdline" | grep -q "$2"; }

for status in 0 3; do
  out="$work/out.$status"; mkdir "$out"
  got=0
  OUT=$out STATUS=$status python3 "$session" "$work/logs/leaves" -- bash "$work/leaves.sh" \
    2>"$work/session.err" || got=$?
  [ "$got" -eq "$status" ] || fail "the session ended with $got, the test with $status"
  runs "$(cat "$out/child")" 'sleep 300' && fail "a child of the test is left running"
  runs "$(cat "$out/orphan")" 'sleep 300' && fail "an orphan in a session of its own is left running"
  runs "$(cat "$out/stubborn")" 'trap' && fail "a process that ignores SIGTERM is left running"
  if [ "$status" -eq 0 ]; then
    [ ! -e "$work/logs/leaves" ] || fail "the folder of a test that passed was kept"
    [ ! -s "$work/session.err" ] || fail "the session said something after a pass: $(cat "$work/session.err")"
  else
    grep -qx "test logs kept in $work/logs/leaves" "$work/session.err" || fail "the kept folder was not named"
    [ "$(cat "$work/logs/leaves/app.err")" = "a log line" ] || fail "the folder of a failed test was not kept"
  fi
done
rm -rf "$(readlink "$work/logs/leaves")"

# job_running: a job that has ended (and been reaped by bash) is not running any more.
cat >"$work/jobs.sh" <<SCRIPT
source "$SOURCE_DIR/tests/e2e/lib.sh"
sleep 300 & long=\$!
true & short=\$!
wait_for 5 job_ended "\$short" || fail "an ended job counts as running"
job_running "\$long" || fail "a running job counts as ended"
end_job "\$long"
wait_for 5 job_ended "\$long" || fail "end_job did not end a running job"
end_job "\$short"
echo ok
SCRIPT
PLUMBLINE_TEST_LOGS="$work/logs" bash "$work/jobs.sh" || fail "job_running or end_job"
echo "ok"
