#!/usr/bin/env bash
# Plumbline.exe under Wine, where DirectShow finds no webcam: standard error holds exactly the
# camera's message (the windowed program's standard error reaches a redirected file), an error
# box titled "Plumbline" shows the same text, the exit status is 1 once the box is dismissed,
# and the settings file is never opened.
source "$(dirname "$0")/lib.sh"
start_x --wm
start_wine_prefix
app=$(win_exe Plumbline.exe)
expected="Could not open webcam. Check that it's connected and not in use by another app."

mkdir -p "$WIN_LOCALAPPDATA/Plumbline"
echo '{"calibration_seconds": 5}' >"$WIN_LOCALAPPDATA/Plumbline/settings.json"

strace -f -qq -e trace=open,openat -o "$E2E_TMP/files.log" wine "$app" 2>"$E2E_TMP/stderr" &
pid=$!
E2E_PIDS+=($pid)

# Generous: a fresh Wine prefix under strace on a loaded machine takes its time.
wid=$(timeout 150 xdotool search --sync --onlyvisible --name '^Plumbline$' | head -n1) || fail "no error box appeared"
wait_for 10 wine "$(win_exe win-probe.exe)" texts Plumbline || fail "the box is not a window titled Plumbline"
wine "$(win_exe win-probe.exe)" texts Plumbline | tr -d '\r' >"$E2E_TMP/texts"
grep -qxF "$expected" "$E2E_TMP/texts" || { cat "$E2E_TMP/texts"; fail "the box does not show the camera's message"; }
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$wid")"
import -window root -crop "$((WIDTH + 40))x$((HEIGHT + 60))+$((X - 20))+$((Y - 40))" +repage "$E2E_TMP/box.png"
[ -z "${SCREENSHOT_DIR:-}" ] || cp "$E2E_TMP/box.png" "$SCREENSHOT_DIR/error_box_wine.png"
dismiss_box "$wid"

status=0
wait_for 20 job_ended "$pid" || fail "the program did not end once the box was dismissed"
wait "$pid" || status=$?
[ "$status" -eq 1 ] || fail "exit status $status, expected 1"
# The C runtime writes the line break of standard error in text mode, as CR LF.
printf '%s\r\n' "$expected" | cmp -s - "$E2E_TMP/stderr" || { cat -A "$E2E_TMP/stderr"; fail "standard error differs"; }
! grep -q 'settings.json' "$E2E_TMP/files.log" || fail "the settings file was opened"
echo "ok"
