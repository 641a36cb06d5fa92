# Helpers for the whole-program tests of the Windows build under Wine, on top of wine_lib.sh
# (an X screen and a Wine prefix of the test's own, ended on exit): where the program's files
# lie in the prefix, and what the probe tool reads of its windows.
# Usage: BUILD_DIR=<build-windows> SOURCE_DIR=<tree>; source this file, then start_x [--wm]
# [--tray] and start_wine.
source "$(dirname "${BASH_SOURCE[0]}")/wine_lib.sh"
SOURCE_DIR=${SOURCE_DIR:-$WINE_TESTS_ROOT}
# Tools built outside the deployed folder find the program's libraries there.
export WINEPATH
WINEPATH=$(winpath "$DIST_DIR")

# The prefix, and the per-user folder that Wine gives the program (%LOCALAPPDATA%).
start_wine_prefix() {
  start_wine
  WIN_LOCALAPPDATA="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local"
  [ -d "$WIN_LOCALAPPDATA" ] || fail "the Wine prefix has no AppData\\Local folder"
}

# The probe's line for the visible top-level window SIZE pixels square, or nothing. Fields
# key=value, see tests/windows/tools/win_probe.cpp.
probe_window() {
  wine "$(win_exe win-probe.exe)" windows 2>/dev/null | tr -d '\r' | awk -v want="w=$1 h=$1" 'index($0, want) && / visible=1 /' | head -n1
}

# Value of FIELD in a probe line.
field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<" $1"; }

