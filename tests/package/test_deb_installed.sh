#!/usr/bin/env bash
# The package unpacked into a scratch root and started from there, as installed:
# - usr/bin/plumbline without a webcam shows the camera's message in the "Plumbline" box and
#   ends with status 1;
# - the program (frames from a file in place of the webcam, run from the same usr/bin) loads
#   the package's model from usr/share/plumbline/models and downloads nothing;
# - with that model removed it tries the download into the per-user folder instead of using
#   the model at the top of the source tree.
source "$SOURCE_DIR/tests/e2e/lib.sh"
source "$SOURCE_DIR/tests/package/lib.sh"
start_x

[ -e /dev/video0 ] && echo "a webcam is attached; the no-webcam case is left out" || {
  "$ROOT/usr/bin/plumbline" >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr" &
  expect_no_webcam_box $! "$E2E_TMP/stderr"
  echo "ok: no webcam"
}

cp "$BUILD_DIR/plumbline-replay" "$ROOT/usr/bin/"
frames="$SOURCE_DIR/tests/fixtures/astronaut.png"
model="$ROOT/usr/share/plumbline/models/pose_landmarker_lite.task"
user_model="$LOCALAPPDATA/Plumbline/models/pose_landmarker_lite.task"

# Traced from its first instruction; the wrapper hands over its pid so that it can be ended.
start_traced() {
  strace -f -qq -e trace=%file -o "$E2E_TMP/files.log" \
    bash -c 'echo $$ >"$0/app.pid"; exec "$@"' "$E2E_TMP" "$ROOT/usr/bin/plumbline-replay" "$frames" \
    >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr" &
  TRACER=$!
  wait_for 10 test -s "$E2E_TMP/app.pid" || fail "the program did not start"
  APP=$(cat "$E2E_TMP/app.pid")
  rm "$E2E_TMP/app.pid"
}

start_traced
# Its tray icon or overlay is made only after the pose detector has loaded the model.
timeout 30 xdotool search --sync --class '^plumbline$' >/dev/null || { cat "$E2E_TMP/stderr"; fail "start-up did not finish"; }
end_child_of "$TRACER" "$APP"
wait "$TRACER" || true
grep -q "open.*\"$model\", O_RDONLY.* = [0-9]" "$E2E_TMP/files.log" || fail "the package's model was not opened"
! grep -q "$SOURCE_DIR/models" "$E2E_TMP/files.log" || fail "the source tree's model was looked at"
[ ! -s "$E2E_TMP/stdout" ] || { cat "$E2E_TMP/stdout"; fail "wrote to standard output"; }
[ ! -e "$user_model" ] || fail "a model was put in the per-user folder"
echo "ok: the package's model"

# The download goes to a proxy on a closed local port: it fails at once, with no network.
rm "$model"
export https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9
start_traced
wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Plumbline$' | head -n1) || fail "no error box after the download"
dismiss_box "$wid"
status=0
wait "$TRACER" || status=$?
[ "$status" -eq 1 ] || fail "exit status $status after the failed download, expected 1"
[ "$(head -n1 "$E2E_TMP/stdout")" = "Downloading pose detection model (~6MB, one-time)..." ] \
  || { cat "$E2E_TMP/stdout"; fail "the first line is not the download's"; }
head -n1 "$E2E_TMP/stderr" | grep -qx 'Plumbline crashed:' || { cat "$E2E_TMP/stderr"; fail "no crash report"; }
grep -q "Could not download the pose model" "$E2E_TMP/stderr" || { cat "$E2E_TMP/stderr"; fail "the report does not name the download"; }
! grep -q "$SOURCE_DIR/models" "$E2E_TMP/files.log" || fail "the source tree's model was looked at"
[ -d "$(dirname "$user_model")" ] && [ ! -e "$user_model" ] || fail "the per-user model folder is not as a failed download leaves it"
echo "ok: download without the package's model"
