#!/usr/bin/env bash
# The installed program holds no path of the tree it was built in, and looks only where it is
# installed:
# - no file of the package, nor of `cmake --install` from the same build (not stripped: debug
#   information and all), contains the source or the build folder's path;
# - a local user who gets to create the build folder's path on the machine where the package
#   is installed (the path made a link to /, a models/ folder put where the source tree was)
#   hands the installed program no model: it uses the package's. Run in a mount namespace of
#   its own, with a tmpfs in place of the source tree; skipped (77) where none can be had.
source "$SOURCE_DIR/tests/e2e/lib.sh"
source "$SOURCE_DIR/tests/package/lib.sh"

# The folders as given and as the system resolves them.
paths=()
for dir in "$SOURCE_DIR" "$BUILD_DIR"; do
  paths+=("$dir" "$(realpath "$dir")")
done
holds_a_build_path() { # folder: the files there that hold one of the paths
  local path
  for path in "${paths[@]}"; do grep -rlF "$path" "$1" || true; done | sort -u
}

found=$(holds_a_build_path "$ROOT")
[ -z "$found" ] || fail "the package's files hold a build path: ${found//$'\n'/ }"
echo "ok: no build path in the package"

prefix="$E2E_TMP/prefix"
cmake --install "$BUILD_DIR" --prefix "$prefix" >"$E2E_TMP/install.log" || { cat "$E2E_TMP/install.log"; fail "cmake --install"; }
[ -x "$prefix/bin/plumbline" ] || fail "cmake --install put no bin/plumbline"
readelf -S "$prefix/bin/plumbline" | grep -q '\.debug_info' || fail "the installed program has no debug information to check"
found=$(holds_a_build_path "$prefix")
[ -z "$found" ] || fail "cmake --install's files hold a build path: ${found//$'\n'/ }"
echo "ok: no build path in cmake --install's files"

# The planted build path. The victim is the pose tool beside the installed program: it opens
# the application's model, as the program does, and says which it opened when that fails.
case $BUILD_DIR/ in "$SOURCE_DIR"/*) ;; *) echo "the build folder is outside the source tree; no attack to stage"; exit 77 ;; esac
case $E2E_TMP/ in "$SOURCE_DIR"/*) echo "the scratch folder is inside the source tree"; exit 77 ;; esac
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(--map-root-user)
unshare --mount --propagation private "${as_root[@]}" true 2>/dev/null || { echo "no mount namespace here"; exit 77; }
cp "$BUILD_DIR/plumbline-pose" "$ROOT/usr/bin/"
cp "$SOURCE_DIR/tests/fixtures/astronaut.png" "$E2E_TMP/"
status=0
# The tool comes from the build tree, whose RUNPATH the tmpfs hides: it loads the package's runtime.
SOURCE="$(realpath "$SOURCE_DIR")" BUILD="$(realpath "$BUILD_DIR")" LD_LIBRARY_PATH="$ROOT/usr/lib/plumbline" \
  unshare --mount --propagation private "${as_root[@]}" bash -c '
    set -e
    mount -t tmpfs planted "$SOURCE"
    mkdir -p "$(dirname "$BUILD")" "$SOURCE/models"
    ln -s / "$BUILD"
    printf "not the pose model" >"$SOURCE/models/pose_landmarker_lite.task"
    exec setpriv --inh-caps=-all --bounding-set=-all "$0" "$1"' \
    "$ROOT/usr/bin/plumbline-pose" "$E2E_TMP/astronaut.png" >"$E2E_TMP/pose.json" 2>"$E2E_TMP/pose.err" || status=$?
[ "$status" -eq 0 ] || { cat "$E2E_TMP/pose.err" >&2; fail "the installed pose tool failed (status $status) with a planted build path"; }
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$E2E_TMP/pose.json" \
  || fail "the pose tool's output is not its JSON"
echo "ok: a planted build path hands the installed program no model"
