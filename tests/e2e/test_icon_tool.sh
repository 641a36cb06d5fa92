#!/usr/bin/env bash
# plumbline-icon writes the program's icon as PNGs of the sizes asked for (every usual size
# when none is given): a green circle on full transparency; a bad size writes nothing.
source "$(dirname "$0")/lib.sh"
SCREEN_PY="$SOURCE_DIR/tests/e2e/screen.py"
out="$E2E_TMP/icons"

"$BUILD_DIR/plumbline-icon" "$out" 20 48 >/dev/null || fail "plumbline-icon failed"
for size in 20 48; do
  file="$out/plumbline-$size.png"
  [ "$(identify -format '%wx%h' "$file")" = "${size}x${size}" ] || fail "$file is not ${size}x${size}"
  [ "$("$SCREEN_PY" pixel "$file" $((size / 2)) $((size / 2)))" = 3caa5a ] || fail "$file is not green in the middle"
  [ "$(convert "$file" -format '%[fx:int(255*p{0,0}.a)]' info:)" = 0 ] || fail "$file is not transparent in the corner"
done
"$BUILD_DIR/plumbline-icon" "$out/all" >/dev/null || fail "plumbline-icon without sizes failed"
[ "$(ls "$out/all" | sort -V | tr '\n' ' ')" = "plumbline-16.png plumbline-24.png plumbline-32.png plumbline-48.png plumbline-64.png plumbline-128.png plumbline-256.png " ] \
  || fail "not the usual sizes: $(ls "$out/all")"
! "$BUILD_DIR/plumbline-icon" "$out/bad" 16 0 2>/dev/null || fail "a size of 0 was taken"
[ ! -e "$out/bad/plumbline-16.png" ] || fail "a bad size still wrote files"
echo "ok"
