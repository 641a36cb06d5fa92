#!/usr/bin/env bash
# plumbline-pose on the fixtures: the JSON layout, agreement with MediaPipe's still results
# through the comparison script, the same video results with the models freed while unused or
# kept, and clear failures for bad arguments and files.
source "$(dirname "$0")/lib.sh"
tool="$BUILD_DIR/plumbline-pose"
fx="$SOURCE_DIR/tests/fixtures"

(cd "$fx" && "$tool" astronaut.png astronaut_rot20.png jesper_frontal.png jesper_tilted_close.png \
  cameraman_side.png coffee_no_person.png landscape_no_person.png) >"$E2E_TMP/stills.json" 2>/dev/null \
  || fail "the tool failed on the stills"
python3 "$SOURCE_DIR/scripts/compare_pose.py" "$E2E_TMP/stills.json" "$fx/reference/stills.image.json" \
  || fail "stills differ from MediaPipe's"

# A list file in video mode: names relative to the list, timestamps floor(i * 1000 / fps).
printf 'astronaut.png\ncoffee_no_person.png\nastronaut_rot20.png\n' >"$E2E_TMP/seq.txt"
cp "$fx/astronaut.png" "$fx/coffee_no_person.png" "$fx/astronaut_rot20.png" "$E2E_TMP/"
"$tool" --video --fps 7 "$E2E_TMP/seq.txt" >"$E2E_TMP/seq.json" 2>/dev/null || fail "video run failed"
python3 - "$E2E_TMP/seq.json" <<'PY' || fail "video output layout"
import json, sys
frames = json.load(open(sys.argv[1]))["frames"]
assert [f["timestamp_ms"] for f in frames] == [0, 142, 285], frames
assert [f["file"] for f in frames] == ["astronaut.png", "coffee_no_person.png", "astronaut_rot20.png"]
first = frames[0]
assert set(first) == {"file", "width", "height", "timestamp_ms", "num_poses", "poses", "reading", "side", "process_ms"}
assert (first["width"], first["height"], first["num_poses"]) == (512, 512, 1)
assert len(first["poses"][0]) == 33 and set(first["poses"][0][0]) == {"x", "y", "z", "visibility", "presence"}
assert set(first["reading"]) == {"neck_angle", "shoulder_tilt"} and first["side"] in ("left", "right")
assert first["process_ms"] > 0
PY

# Freeing each model while it goes unused changes nothing: a man at a desk for longer than the
# detector is held, the empty desk for longer than the landmark model is, then the man again,
# gives the same landmarks, bit for bit, as a run that keeps both models.
{ ls "$fx"/desk_clip/*.png; ls "$fx"/empty_desk/*.png "$fx"/empty_desk/*.png; ls "$fx"/desk_clip/*.png; } >"$E2E_TMP/comes.txt"
for run in freed kept; do
  "$tool" --video $([ $run = kept ] && echo --keep-models) "$E2E_TMP/comes.txt" >"$E2E_TMP/$run.json" 2>/dev/null \
    || fail "video run ($run models) failed"
done
python3 - "$E2E_TMP/freed.json" "$E2E_TMP/kept.json" <<'PY' || fail "freeing the models changed the landmarks"
import json, sys
freed, kept = (json.load(open(name))["frames"] for name in sys.argv[1:])
for frames in (freed, kept):
    for f in frames:
        del f["process_ms"]
assert len(freed) == len(kept) == 208
assert [f["num_poses"] for f in kept[:68]] == [1] * 68 and [f["num_poses"] for f in kept[-60:]] == [1] * 60
assert 0 in [f["num_poses"] for f in kept[68:140]], "the person never left"
diff = [i for i, (a, b) in enumerate(zip(freed, kept)) if a != b]
assert not diff, f"frames {diff[:10]} differ"
PY

expect_failure() { # status message args...
  local status=$1 message=$2; shift 2
  local got=0
  "$tool" "$@" >"$E2E_TMP/out" 2>"$E2E_TMP/err" || got=$?
  [ "$got" -eq "$status" ] || fail "$*: status $got, expected $status"
  grep -q -- "$message" "$E2E_TMP/err" || fail "$*: no '$message' in: $(cat "$E2E_TMP/err")"
  [ ! -s "$E2E_TMP/out" ] || fail "$*: wrote to standard output"
}
expect_failure 2 "no FILE given"
expect_failure 2 "positive whole number" --fps 0 "$fx/astronaut.png"
expect_failure 2 "positive whole number" --fps x "$fx/astronaut.png"
expect_failure 2 "unknown option" --frobnicate "$fx/astronaut.png"
expect_failure 1 "cannot read image" "$E2E_TMP/missing.png"
echo "not a png" >"$E2E_TMP/bad.png"
expect_failure 1 "cannot read image" "$E2E_TMP/bad.png"
expect_failure 1 "cannot read list" "$E2E_TMP/missing.txt"
echo "pose tool: ok"
