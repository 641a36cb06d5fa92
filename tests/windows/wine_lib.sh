# Helpers for the Windows tests under Wine: the whole-process helpers of tests/e2e/lib.sh plus a
# Wine prefix of the test's own, whose wine server is ended (only that one) on exit.
# Usage: source this file with BUILD_DIR set to the Windows build (default build-windows/).
WINE_TESTS_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$WINE_TESTS_ROOT/tests/e2e/lib.sh"
BUILD_DIR=${BUILD_DIR:-$WINE_TESTS_ROOT/build-windows}
DIST_DIR="$BUILD_DIR/dist/Plumbline"
[ -d "$DIST_DIR" ] || fail "no Windows build in $BUILD_DIR: run scripts/windows/build.sh"

# The Windows executables: the program in its deployed folder, the tools beside it or in the
# build tree.
win_exe() {
  local name=$1 candidate
  for candidate in "$DIST_DIR/$name" "$BUILD_DIR/$name" "$BUILD_DIR/tests/windows/$name"; do
    [ -e "$candidate" ] && { echo "$candidate"; return 0; }
  done
  fail "no $name in $BUILD_DIR (scripts/windows/build.sh makes it)"
}

export WINEPREFIX="$E2E_TMP/wineprefix"
export WINEDEBUG=${WINEDEBUG:--all}
# No offer to install Mono or Gecko, no menu entries written into the real home folder.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine sets the Windows folders from the prefix; the host's values would only mislead.
unset LOCALAPPDATA

wine_cleanup() {
  [ ! -d "$WINEPREFIX" ] || wineserver -k 2>/dev/null || true
  e2e_cleanup
}
trap wine_cleanup EXIT

# A host path as Wine's programs see it (drive Z: is the host's root).
winpath() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }

# Creates the prefix; run before the first Windows program.
start_wine() {
  wineboot --init >"$E2E_TMP/wineboot.log" 2>&1 || { cat "$E2E_TMP/wineboot.log" >&2; fail "wineboot failed"; }
  wineserver -w
}
