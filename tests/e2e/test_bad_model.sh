#!/usr/bin/env bash
# A model file that cannot be used stops start-up through the fatal path: the crash report on
# standard error and in an error box, exit status 1, no tray icon or overlay made.
# The program runs from a folder outside the build tree, so its own models/ folder is used.
source "$(dirname "$0")/lib.sh"
start_x

app="$E2E_TMP/app"
mkdir -p "$app/models"
cp "$BUILD_DIR/plumbline-replay" "$app/"
frames="$SOURCE_DIR/tests/fixtures/astronaut.png"
task="$app/models/pose_landmarker_lite.task"

check() { # name, expected report
  local name=$1 expected=$2
  "$app/plumbline-replay" "$frames" >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr" &
  local pid=$!
  local wid
  wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Plumbline$' | head -n1) || fail "$name: no error box"
  dismiss_box "$wid"
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 1 ] || fail "$name: exit status $status"
  printf '%s\n' "$expected" | cmp -s - "$E2E_TMP/stderr" || { cat "$E2E_TMP/stderr"; fail "$name: report differs"; }
  [ ! -s "$E2E_TMP/stdout" ] || fail "$name: wrote to standard output"
  echo "ok: $name"
}

echo "not a model" > "$task"
check "not a zip" "Plumbline crashed:
Pose model bundle $task: is not a zip archive"

(cd "$E2E_TMP" && echo x > other.txt && rm -f "$task" && zip -q -0 "$task" other.txt)
check "missing entry" "Plumbline crashed:
Pose model bundle $task: has no entry pose_detector.tflite; it holds: other.txt"

# Bundles whose detector is not the expected model never reach TensorFlow Lite: one that is no
# model at all, and one with a single byte changed, which TensorFlow Lite would crash on.
detector_sha=$(awk '$2 == "pose_detector.tflite" { print $1 }' "$SOURCE_DIR/scripts/pose_models.sha256")
mkdir -p "$E2E_TMP/parts"
cp "$SOURCE_DIR/models/.parts/pose_landmarks_detector.tflite" "$E2E_TMP/parts/"
repack() { rm -f "$task"; (cd "$E2E_TMP/parts" && zip -q -0 "$task" pose_detector.tflite pose_landmarks_detector.tflite); }
refused() { # the report on a bundle whose detector has the given digest
  printf 'Plumbline crashed:\nPose model bundle %s is damaged or not the expected model: pose_detector.tflite has SHA-256 %s where %s is expected' \
    "$task" "$1" "$detector_sha"
}

head -c 5000 /dev/zero | tr '\0' 'x' > "$E2E_TMP/parts/pose_detector.tflite"
repack
check "not a model" "$(refused "$(sha256sum < "$E2E_TMP/parts/pose_detector.tflite" | cut -d' ' -f1)")"

cp "$SOURCE_DIR/models/.parts/pose_detector.tflite" "$E2E_TMP/parts/"
printf '\xc7' | dd of="$E2E_TMP/parts/pose_detector.tflite" bs=1 seek=1885302 conv=notrunc status=none
repack
check "one damaged byte" "$(refused "$(sha256sum < "$E2E_TMP/parts/pose_detector.tflite" | cut -d' ' -f1)")"

# A bad downloaded copy: the report names it and says that deleting it brings a new download.
rm -f "$task"
user_task="$LOCALAPPDATA/Plumbline/models/pose_landmarker_lite.task"
mkdir -p "$(dirname "$user_task")"
echo "<html>Service Unavailable</html>" > "$user_task"
check "bad downloaded copy" "Plumbline crashed:
Pose model bundle $user_task: is not a zip archive
Deleting $user_task makes Plumbline download it again at the next start."

# A downloaded copy whose directory declares a ZIP64 entry of 2^42 bytes in a file of a few
# hundred: refused for its size, with the file named and the hint, before any allocation.
python3 - "$user_task" <<'PY'
import struct, sys, zlib
entries = [(b"pose_detector.tflite", b"D", 1 << 42), (b"pose_landmarks_detector.tflite", b"L", 1)]
archive, directory = b"", b""
for name, data, size in entries:
    zip64 = size >= 0xffffffff
    extra = struct.pack("<HHQQ", 1, 16, size, size) if zip64 else b""
    size32 = 0xffffffff if zip64 else size
    fields = struct.pack("<HHHHIIIHH", 0, 0, 0, 0, zlib.crc32(data), size32, size32, len(name), len(extra))
    offset = len(archive)
    archive += struct.pack("<IH", 0x04034b50, 45) + fields + name + extra + data
    directory += struct.pack("<IHH", 0x02014b50, 45, 45) + fields + struct.pack("<HHHII", 0, 0, 0, 0, offset) + name + extra
archive += directory + struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 2, 2, len(directory), len(archive), 0)
open(sys.argv[1], "wb").write(archive)
PY
check "downloaded copy declaring 4 TiB" "Plumbline crashed:
Pose model bundle $user_task: entry pose_detector.tflite declares 4398046511104 bytes, more than 64 MiB, which no pose model is
Deleting $user_task makes Plumbline download it again at the next start."
