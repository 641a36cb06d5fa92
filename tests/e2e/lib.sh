# Helpers for the whole-process tests: a private virtual X screen per test, cleaned up on exit.
# Usage: source this file, then start_x [--wm] [--tray]; DISPLAY is exported.
set -euo pipefail

E2E_TMP=$(mktemp -d /tmp/plumbline-e2e.XXXXXX)
E2E_PIDS=()
export DBUS_SESSION_BUS_ADDRESS=disabled:
export LOCALAPPDATA="$E2E_TMP/appdata"
export XDG_RUNTIME_DIR="$E2E_TMP/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

e2e_cleanup() {
  local pid
  for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -z "${E2E_XVFB:-}" ] || kill "$E2E_XVFB" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Waits up to $1 seconds for the command in the remaining arguments to succeed.
wait_for() {
  local seconds=$1; shift
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

start_x() {
  local size=${E2E_SCREEN:-1024x768}
  # -noreset: without it the server resets whenever its last client leaves (xdpyinfo below),
  # and refuses connections while it does.
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$E2E_TMP/display" 2>"$E2E_TMP/xvfb.log" &
  E2E_XVFB=$!
  wait_for 10 grep -q '^[0-9][0-9]*$' "$E2E_TMP/display" || fail "Xvfb did not start"
  export DISPLAY=":$(cat "$E2E_TMP/display")"
  wait_for 10 xdpyinfo || fail "X display $DISPLAY does not answer"
  for arg in "$@"; do
    case $arg in
      --wm) openbox --sm-disable >"$E2E_TMP/wm.log" 2>&1 & E2E_PIDS+=($!); sleep 0.5 ;;
      --tray) start_tray; sleep 0.5 ;;
    esac
  done
}

# Starts the tray host, 120 x 32 at the screen's top right; its pid is E2E_TRAY.
start_tray() {
  trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 32 \
    >>"$E2E_TMP/tray.log" 2>&1 &
  E2E_TRAY=$!
  E2E_PIDS+=($E2E_TRAY)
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
