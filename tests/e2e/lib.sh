# Helpers for the whole-process tests: a private virtual X screen per test, and the test's
# processes ended on exit. Usage: source this file, then start_x [--wm] [--tray]; DISPLAY is
# exported.
#
# Sourcing this file runs the test again under tests/support/test_session.py: in a session of
# its own, with E2E_TMP its log folder, build/test-logs/<test>/ (kept, and its path printed,
# when the test fails). Whatever the test leaves running, the session ends through pidfds once
# the test has ended. Within the test, signal a process only with end_job, which skips one that
# has already ended (its number may belong to another process by then).
set -euo pipefail
E2E_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_SUPPORT="$E2E_LIB_DIR/../support"
if [ -z "${PLUMBLINE_TEST_SESSION:-}" ]; then
  case $(cd "$(dirname "$0")" && pwd) in
    */tests/windows) e2e_build=${BUILD_DIR:-$E2E_LIB_DIR/../../build-windows} ;;
    *) e2e_build=${BUILD_DIR:-$E2E_LIB_DIR/../../build} ;;
  esac
  e2e_name=$(basename "$0" .sh)
  exec python3 "$E2E_SUPPORT/test_session.py" "${PLUMBLINE_TEST_LOGS:-$e2e_build/test-logs}/$e2e_name" -- \
    bash "$0" "$@"
fi

E2E_TMP=$PLUMBLINE_TEST_SESSION
E2E_PIDS=()
export DBUS_SESSION_BUS_ADDRESS=disabled:
export LOCALAPPDATA="$E2E_TMP/appdata"
export XDG_RUNTIME_DIR="$E2E_TMP/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

# The test session (test_session.py) ends every process left once the test has ended, by
# pidfd; nothing is signalled here by a number. After a failure, the screen as the pixel
# questions last saw it is saved beside the logs (tray.png, dot.png, ...).
e2e_cleanup() {
  local status=$?
  [ "$status" -eq 0 ] || [ -z "${E2E_SCREEN_IN:-}" ] || pixels save "$E2E_TMP" >/dev/null 2>&1 || true
}
trap e2e_cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# True while PID is a job of this shell that has not ended. Bash reaps its children as they end
# and then marks their jobs done, so a pid listed here has not been reaped: it is still the
# child's (and the kernel hands pids out in turn, so the number cannot come round again within
# the moment until a signal that follows).
job_running() {
  local pid
  for pid in $(jobs -pr); do [ "$pid" != "$1" ] || return 0; done
  return 1
}
job_ended() { ! job_running "$1"; }

# Sends SIGNAL (TERM unless given) to PID if it is a job of this shell still running.
end_job() { ! job_running "$1" || kill -s "${2:-TERM}" "$1" 2>/dev/null || true; }

# Sends SIGNAL to PID if it is still a child of the running job PARENT (a program under strace,
# say): the parent has not reaped it, so the number is still the child's.
end_child_of() {
  local parent=$1 pid=$2 ppid
  job_running "$parent" || return 0
  ppid=$(awk '{ sub(/.*\) /, ""); print $2 }' "/proc/$pid/stat" 2>/dev/null) || return 0
  [ "$ppid" != "$parent" ] || kill -s "${3:-TERM}" "$pid" 2>/dev/null || true
}

# PLUMBLINE_TEST_TIMEOUT_SCALE stretches every wait of the tests (2 on a slow or busy machine).
E2E_SCALE=${PLUMBLINE_TEST_TIMEOUT_SCALE:-1}

# wait_for [--alive PID] [--log FILE] SECONDS COMMAND...
# Waits until COMMAND succeeds, for at most SECONDS (a decimal; times the scale). Gives up at
# once when PID (a job of this shell) has ended. On giving up, it says what it waited for, with
# COMMAND's last output and the end of FILE, on standard error, and returns 1.
wait_for() {
  local alive='' log='' out deadline why=''
  while :; do
    case $1 in
      --alive) alive=$2; shift 2 ;;
      --log) log=$2; shift 2 ;;
      *) break ;;
    esac
  done
  local seconds=$1; shift
  deadline=$((${EPOCHREALTIME/./} + $(awk -v s="$seconds" -v k="$E2E_SCALE" 'BEGIN { printf "%.0f", s * k * 1e6 }')))
  out="$E2E_TMP/.wait_for.$BASHPID.${#FUNCNAME[@]}"
  until "$@" >"$out" 2>&1; do
    if [ -n "$alive" ] && job_ended "$alive"; then
      why="process $alive ended"
    elif [ "${EPOCHREALTIME/./}" -ge "$deadline" ]; then
      why="not within $(awk -v s="$seconds" -v k="$E2E_SCALE" 'BEGIN { print s * k }') s"
    else
      sleep 0.05
      continue
    fi
    {
      echo "wait_for: $*: $why"
      [ ! -s "$out" ] || sed 's/^/  | /' "$out" | tail -n 20
      [ -z "$log" ] || { echo "  --- $log:"; tail -n 40 "$log" 2>/dev/null | sed 's/^/  | /'; }
    } >&2
    rm -f "$out"
    return 1
  done
  rm -f "$out"
}

x_ready() { python3 "$E2E_SUPPORT/x_ready.py" "$@"; }

# The X session: Xvfb (its display number, then an answered request), then on request openbox
# (once it has announced itself on the root window) and the tray host (once it owns the tray
# selection). The same steps as tests/screen/x_screen.h and bench/process_usage.py.
start_x() {
  local size=${E2E_SCREEN:-1024x768} attempt
  # -noreset: without it the server resets whenever its last client leaves (xdpyinfo below),
  # and refuses connections while it does. Xvfb gives up ("server already running") when a
  # server started for a fixed display takes the lock of the one it picked: it tries again.
  for attempt in 1 2 3; do
    : >"$E2E_TMP/display"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$E2E_TMP/display" 2>>"$E2E_TMP/xvfb.log" &
    E2E_XVFB=$!
    wait_for --alive "$E2E_XVFB" --log "$E2E_TMP/xvfb.log" 10 grep -q '^[0-9][0-9]*$' "$E2E_TMP/display" && break
    job_ended "$E2E_XVFB" && [ $attempt -lt 3 ] || fail "Xvfb did not start (log $E2E_TMP/xvfb.log)"
    echo "Xvfb ended before it had a display: starting it again" >&2
    sleep 0.$((RANDOM % 5))
  done
  export DISPLAY=":$(cat "$E2E_TMP/display")"
  wait_for --alive "$E2E_XVFB" --log "$E2E_TMP/xvfb.log" 10 xdpyinfo || fail "X display $DISPLAY does not answer"
  start_screen_reader
  for arg in "$@"; do
    case $arg in
      --wm) start_wm ;;
      --tray) start_tray ;;
    esac
  done
}

# The screen reader (screen.py serve): one process for all of the test's pixel questions, read
# straight from the X server, talked to through two FIFOs (their descriptors E2E_SCREEN_IN and
# E2E_SCREEN_OUT stay open in the test's shell and its subshells).
start_screen_reader() {
  [ -z "${E2E_SCREEN_IN:-}" ] || return 0
  local dir="$E2E_TMP/.screen"
  mkdir -p "$dir"
  mkfifo "$dir/in" "$dir/out"
  python3 "$E2E_LIB_DIR/screen.py" serve <"$dir/in" >"$dir/out" 2>>"$E2E_TMP/screen.log" &
  exec {E2E_SCREEN_IN}>"$dir/in" {E2E_SCREEN_OUT}<"$dir/out"
}

# pixels QUESTION IMAGE ARGS...: screen.py's answer (its output and status), from the screen
# reader when one runs. IMAGE is a file or @NAME, a screen grabbed with `pixels grab NAME "$DISPLAY"`.
pixels() {
  [ -n "${E2E_SCREEN_IN:-}" ] || { python3 "$E2E_LIB_DIR/screen.py" "$@"; return; }
  local IFS=$'\t' reply
  printf '%s\n' "$*" >&"$E2E_SCREEN_IN"
  IFS= read -r reply <&"$E2E_SCREEN_OUT" ||
    { echo "pixels: the screen reader has ended (its log: $E2E_TMP/screen.log)" >&2; return 2; }
  case ${reply%%$'\t'*} in
    0) printf '%s\n' "${reply#*$'\t'}" ;;
    1) return 1 ;;
    *) printf '%s\n' "${reply#*$'\t'}" >&2; return 2 ;;
  esac
}

# Starts openbox and waits until it manages the screen; its pid is E2E_WM.
start_wm() {
  openbox --sm-disable >>"$E2E_TMP/wm.log" 2>&1 &
  E2E_WM=$!
  E2E_PIDS+=($E2E_WM)
  wait_for --alive "$E2E_WM" --log "$E2E_TMP/wm.log" 10 x_ready wm || fail "openbox did not start"
}

# Starts the tray host, 120 x 32 at the screen's top right, and waits until it owns the tray
# selection; its pid is E2E_TRAY.
start_tray() {
  trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 32 \
    >>"$E2E_TMP/tray.log" 2>&1 &
  E2E_TRAY=$!
  E2E_PIDS+=($E2E_TRAY)
  wait_for --alive "$E2E_TRAY" --log "$E2E_TMP/tray.log" 10 x_ready tray || fail "trayer did not start"
}

# Presses Return on the message box WID until it is gone; the box may take a moment to accept
# the keyboard. Fails when it stays.
dismiss_box() {
  local wid=$1
  for _ in $(seq 40); do
    xdotool getwindowname "$wid" >/dev/null 2>&1 || return 0
    xdotool windowfocus "$wid" key Return 2>/dev/null || true
    sleep 0.5
  done
  ! xdotool getwindowname "$wid" >/dev/null 2>&1 || fail "the box could not be dismissed"
}

# Clicks at (X, Y), then moves the pointer away; true when the press reached the window beneath
# the one under test, whose events are logged in $E2E_TMP/xev.log.
reaches_beneath() {
  local before after
  before=$(grep -c ButtonPress "$E2E_TMP/xev.log" || true)
  xdotool mousemove "$1" "$2" click 1 mousemove 0 $((SCREEN_H / 2))
  sleep 0.3
  after=$(grep -c ButtonPress "$E2E_TMP/xev.log" || true)
  [ "$after" -eq $((before + 1)) ]
}

# The program PID, started without a webcam, shows the "Plumbline" box (a screenshot of the screen
# goes to $3 when given), ends with status 1 once it is dismissed, and has written exactly the
# camera message to standard error, kept in the file $2.
expect_no_webcam_box() {
  local app=$1 stderr=$2 shot=${3:-} wid status=0
  wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Plumbline$' | head -n1) || fail "no error box appeared"
  [ -z "$shot" ] || screenshot "$shot"
  dismiss_box "$wid"
  wait "$app" || status=$?
  [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
  printf '%s\n' "Could not open webcam. Check that it's connected and not in use by another app." |
    cmp -s - "$stderr" || { cat -A "$stderr"; fail "standard error differs"; }
}

# Saves a PNG of the whole screen.
screenshot() { import -window root "$1"; }
