#!/usr/bin/env bash
# The package's metadata and files: the program, its private TensorFlow Lite runtime found
# through RUNPATH, the model, desktop entry, icons and documents, and nothing else; its
# dependencies cover every library the program loads from outside the package; lintian and
# desktop-file-validate pass.
source "$SOURCE_DIR/tests/e2e/lib.sh"
source "$SOURCE_DIR/tests/package/lib.sh"

field() { dpkg-deb -f "$DEB" "$1"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
# Built on Debian, the version names the release, whose libraries the package depends on.
(source /etc/os-release && [ "$ID" = debian ] && [ -n "${VERSION_ID:-}" ]) \
  && version+="~deb$(source /etc/os-release && echo "$VERSION_ID")"
[ "$(basename "$DEB")" = "plumbline_${version}_amd64.deb" ] || fail "file name $(basename "$DEB")"
while read -r name expected; do
  [ "$(field "$name")" = "$expected" ] || fail "$name is '$(field "$name")', expected '$expected'"
done <<TABLE
Package plumbline
Version $version
Architecture amd64
Section utils
Priority optional
TABLE
[ "$(field Description | head -n1)" = "posture monitor that watches you through the webcam" ] || fail "description"
! dpkg-deb -I "$DEB" shlibs >/dev/null 2>&1 || fail "the package offers shared libraries to the system"

# Every file with its mode; directories aside.
icons=""
for size in 16 22 24 32 48 64 128 256; do
  icons+="-rw-r--r-- ./usr/share/icons/hicolor/${size}x${size}/apps/plumbline.png"$'\n'
done
expected=$(sort <<LIST
-rwxr-xr-x ./usr/bin/plumbline
-rw-r--r-- ./usr/lib/plumbline/libtensorflowlite_c.so
-rw-r--r-- ./usr/share/plumbline/models/pose_landmarker_lite.task
-rw-r--r-- ./usr/share/applications/plumbline.desktop
-rw-r--r-- ./usr/share/doc/plumbline/copyright
-rw-r--r-- ./usr/share/doc/plumbline/changelog.gz
-rw-r--r-- ./usr/share/man/man1/plumbline.1.gz
-rw-r--r-- ./usr/share/lintian/overrides/plumbline
${icons%$'\n'}
LIST
)
actual=$(dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ { print $1, $6 }' | sort)
[ "$actual" = "$expected" ] || { diff <(echo "$expected") <(echo "$actual") >&2; fail "the package's files differ"; }
dpkg-deb -c "$DEB" | awk '{ print $2 }' | grep -qv '^root/root$' && fail "a file not owned by root"
cmp -s "$ROOT/usr/share/plumbline/models/pose_landmarker_lite.task" "$SOURCE_DIR/models/pose_landmarker_lite.task" \
  || fail "the packaged model differs from models/pose_landmarker_lite.task"
echo "ok: metadata and files"

# The runtime is the program's own: found through a RUNPATH relative to the executable.
exe="$ROOT/usr/bin/plumbline"
runpath=$(readelf -d "$exe" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = '$ORIGIN/../lib/plumbline' ] || fail "RUNPATH is '$runpath'"
! readelf -d "$exe" | grep -q '(RPATH)' || fail "the program has an RPATH"
# Read whole first: grep -q stops at the match, and ldd, cut off mid-list, would fail the pipe.
libraries=$(ldd "$exe")
grep -qF "libtensorflowlite_c.so => $ROOT/usr/bin/../lib/plumbline/libtensorflowlite_c.so" <<<"$libraries" \
  || { echo "$libraries" >&2; fail "the runtime is not loaded from the package"; }
file "$exe" | grep -q ', stripped' || fail "the program is not stripped"
echo "ok: RUNPATH"

# Each library the program and the runtime link directly, from outside the package, comes from
# a package named in Depends (the libraries' own dependencies are theirs to name).
# Under a merged /usr (Debian 13) dpkg also reports the diversions libc6 makes of a few paths.
owner_of() { # a library's path as ldd gives it; dpkg knows some only by their /lib name
  local path owner
  for path in "$1" "$(realpath "$1")" "${1#/usr}" "/usr${1#/usr}"; do
    owner=$(dpkg -S "$path" 2>/dev/null | grep -v '^diversion by ' | head -n1 | cut -d: -f1) || true
    [ -n "$owner" ] && echo "$owner" && return 0
  done
  return 1
}
depends=" $(field Depends | sed 's/([^)]*)//g; s/[|,]/ /g' | tr -s ' ') "
for bin in "$exe" "$ROOT/usr/lib/plumbline/libtensorflowlite_c.so"; do
  for needed in $(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    lib=$(ldd "$bin" | awk -v n="$needed" '$1 == n && $2 == "=>" { print $3 } $1 ~ "/" n "$" { print $1 }')
    [ -n "$lib" ] || fail "$(basename "$bin"): $needed not found"
    case $lib in "$ROOT"/*) continue ;; esac
    owner=$(owner_of "$lib") || fail "no package holds $lib"
    [[ "$depends" == *" $owner "* ]] || fail "$(basename "$bin") links $lib from $owner, which Depends lacks"
  done
done
# Qt loads its X11 platform plugin at run time; libqt6gui6 only recommends it.
[[ "$depends" == *" qt6-qpa-plugins "* ]] || fail "Depends lacks qt6-qpa-plugins"
echo "ok: dependencies"

# The icons: a green disc on a transparent square, at each size.
for size in 16 22 24 32 48 64 128 256; do
  png="$ROOT/usr/share/icons/hicolor/${size}x${size}/apps/plumbline.png"
  [ "$(identify -format '%w %h' "$png")" = "$size $size" ] || fail "icon $size is $(identify -format '%wx%h' "$png")"
  middle=$(convert "$png" -crop 1x1+$((size / 2))+$((size / 2)) -depth 8 txt:- | grep -o '#[0-9A-F]\{8\}')
  corner=$(convert "$png" -crop 1x1+0+0 -depth 8 txt:- | grep -o '#[0-9A-F]\{8\}')
  [ "$middle" = "#3CAA5AFF" ] || fail "icon $size: middle is $middle"
  [ "${corner:7:2}" = "00" ] || fail "icon $size: corner is $corner, not transparent"
done
echo "ok: icons"

desktop="$ROOT/usr/share/applications/plumbline.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=plumbline' "$desktop" || fail "the desktop entry does not start plumbline"
grep -qx 'Icon=plumbline' "$desktop" || fail "the desktop entry names another icon"
echo "ok: desktop entry"

lintian --fail-on error,warning "$DEB" >"$E2E_TMP/lintian.log" 2>&1 || { cat "$E2E_TMP/lintian.log" >&2; fail "lintian"; }
echo "ok: lintian"
