#!/usr/bin/env bash
# Without a webcam the program reports exactly the camera's message on standard error and in
# an error box titled "Plumbline", exits with status 1 and never touches the settings file.
# Exit status 77 (skipped) where a webcam is attached.
source "$(dirname "$0")/lib.sh"
[ ! -e /dev/video0 ] || { echo "a webcam is attached"; exit 77; }
start_x

mkdir -p "$LOCALAPPDATA/Plumbline"
echo '{"calibration_seconds": 5}' > "$LOCALAPPDATA/Plumbline/settings.json"

# Without XDG_RUNTIME_DIR the toolkit has a warning to give; it must not reach the console. Its
# stand-in folder then lies in TMPDIR, here the test's own.
env -u XDG_RUNTIME_DIR TMPDIR="$E2E_TMP" strace -f -qq -e trace=%file -o "$E2E_TMP/files.log" \
  "$BUILD_DIR/plumbline" 2>"$E2E_TMP/stderr" &
expect_no_webcam_box $! "$E2E_TMP/stderr" "$E2E_TMP/box.png"
! grep -q 'settings.json' "$E2E_TMP/files.log" || fail "the settings file was looked at"
! grep -q 'pose_landmarker' "$E2E_TMP/files.log" || fail "the model was looked for"
if [ -n "${SCREENSHOT_DIR:-}" ]; then cp "$E2E_TMP/box.png" "$SCREENSHOT_DIR/error_box.png"; fi
echo "ok"
