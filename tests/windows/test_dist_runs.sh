#!/usr/bin/env bash
# The deployed folder works on its own: copied out of the build tree (so the model is the one
# beside the executable) into a folder whose name holds non-ASCII characters, with no search
# path to the build's libraries, plumbline-pose.exe finds the person in a photo, and writes
# nothing to standard error.
source "$(dirname "${BASH_SOURCE[0]}")/wine_lib.sh"
start_wine
copy="$E2E_TMP/Zoë 日本/Plumbline"
mkdir -p "$(dirname "$copy")"
cp -r "$BUILD_DIR/dist/Plumbline" "$copy"
cp "$WINE_TESTS_ROOT/tests/fixtures/astronaut.png" "$E2E_TMP/"
unset WINEPATH QT_PLUGIN_PATH
(cd "$E2E_TMP" && wine "$copy/plumbline-pose.exe" astronaut.png >"$E2E_TMP/pose.json" 2>"$E2E_TMP/pose.err") \
  || { cat "$E2E_TMP/pose.err" >&2; fail "plumbline-pose.exe from the copied folder"; }
python3 - "$E2E_TMP/pose.json" <<'PY' || fail "no pose found: $(head -c 300 "$E2E_TMP/pose.json")"
import json, sys
frames = json.load(open(sys.argv[1]))["frames"]
assert len(frames) == 1 and frames[0]["num_poses"] == 1 and len(frames[0]["poses"][0]) == 33
PY
# TensorFlow Lite's own notices ("Created TensorFlow Lite XNNPACK delegate") stay off it.
[ ! -s "$E2E_TMP/pose.err" ] || fail "standard error: $(cat "$E2E_TMP/pose.err")"
echo "ok: the copied folder runs the pose pipeline"
