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


# The probe's line for the visible popup menu, or nothing.
wine_menu() {
  timeout 30 wine "$(win_exe win-probe.exe)" windows 2>/dev/null | tr -d '\r' |
    awk '/ visible=1 / && / class=[^ ]*Popup/' | head -n1
}
wine_menu_shown() { [ -n "$(wine_menu)" ]; }

# Opens the tray icon's menu with the right button and clicks entry N (0, 1, 2), its place
# read from the probe (X's idea of a managed window's place is off under Wine). The menu may be
# slow to open (a program that serves its GUI once a second while its webcam stalls), and a
# second click would close it: the right click is repeated only once the menu has stayed away
# for the whole wait (the first click can go to the window that had the focus). With
# KEEP_MENU_AS set, a picture of the open menu is kept under that name (see keep).
wine_menu_choose() {
  local m='' mx my mw mh
  for _ in 1 2; do
    xdotool mousemove $(tray_icon_centre) click 3
    if wait_for 20 wine_menu_shown; then m=$(wine_menu); [ -z "$m" ] || break; fi
  done
  [ -n "$m" ] || fail "the tray menu did not open"
  read -r mx my mw mh <<<"$(field "$m" x) $(field "$m" y) $(field "$m" w) $(field "$m" h)"
  sleep 0.5
  [ -z "${KEEP_MENU_AS:-}" ] || keep "$(shot menu)" "$KEEP_MENU_AS" "$((mw + 40))x$((mh + 40))+$((mx - 20))+$((my - 20))"
  xdotool mousemove $((mx + mw / 3)) $((my + mh * (2 * $1 + 1) / 6)) click 1
}

# Quit from the tray menu: the program APP ends with status 0 and its tray icon goes.
wine_quit_through_menu() {
  local status=0
  wine_menu_choose 2
  wait_for 20 job_ended "$APP" || fail "the program did not end after Quit"
  wait "$APP" || status=$?
  [ "$status" -eq 0 ] || { cat "$E2E_TMP/app.err" >&2; fail "exit status $status after Quit, expected 0"; }
  ! tray_icon_centre >/dev/null || fail "the tray icon is still shown after Quit"
}
