# Helpers for the whole-program tests of the Windows build under Wine. Each test has its own
# X screen (tests/e2e/lib.sh) and its own Wine prefix in its temporary folder; on exit the
# prefix's processes are ended through its own wineserver, and the X programs by pid.
# Usage: BUILD_DIR=<build-windows> SOURCE_DIR=<tree>; source this file, then start_x [--wm]
# [--tray] and start_wine.
SOURCE_DIR=${SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
BUILD_DIR=${BUILD_DIR:-$SOURCE_DIR/build-windows}
source "$SOURCE_DIR/tests/e2e/lib.sh"

command -v wine >/dev/null || fail "wine is not installed (scripts/windows/setup.sh installs it)"
DIST_DIR="$BUILD_DIR/dist/Plumbline"

# The Windows environment comes from the prefix; the Linux tests' per-user folder would
# otherwise reach the program through Wine's copy of the Unix environment.
unset LOCALAPPDATA
export WINEPREFIX="$E2E_TMP/wineprefix"
export WINEARCH=win64
# No Mono or Gecko installers, no menu entries written into the real home folder, and none of
# Wine's own messages mixed into the program's standard error.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEDEBUG=-all

wine_cleanup() {
  # Only this prefix's server and processes: other tests on the machine run Wine too.
  if [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; fi
  e2e_cleanup
}
trap wine_cleanup EXIT

# Makes the prefix; needs the X screen, which Wine's first start uses.
start_wine() {
  wineboot -i >"$E2E_TMP/wineboot.log" 2>&1 || { cat "$E2E_TMP/wineboot.log" >&2; fail "wineboot failed"; }
  wineserver -w
  WIN_LOCALAPPDATA="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local"
  [ -d "$WIN_LOCALAPPDATA" ] || fail "the Wine prefix has no AppData\\Local folder"
}

# The Windows executables: the program in its deployed folder, the tools beside it or in the
# build tree.
win_exe() {
  local name=$1 candidate
  for candidate in "$DIST_DIR/$name" "$BUILD_DIR/$name" "$BUILD_DIR/tests/windows/$name"; do
    [ -e "$candidate" ] && { echo "$candidate"; return 0; }
  done
  fail "no $name in $BUILD_DIR (scripts/windows/build.sh makes it)"
}

# A Windows path for a Linux one (Wine maps / to Z:).
win_path() { echo "Z:${1//\//\\}"; }

# The probe's line for the visible top-level window of the program's class that is SIZE
# pixels square, or nothing. Fields: key=value, see tests/windows/tools/win_probe.cpp.
probe_window() {
  wine "$(win_exe win-probe.exe)" windows 2>/dev/null | tr -d '\r' | awk -v want="w=$1 h=$1" 'index($0, want) && / visible=1 /' | head -n1
}

# Value of FIELD in a probe line.
field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<" $1"; }
