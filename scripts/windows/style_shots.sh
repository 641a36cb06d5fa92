#!/usr/bin/env bash
# Pictures of the Windows program's dashboard under Wine, replaying tests/fixtures/
# astronaut_tilt_seq.txt, at 100 % and 150 % display scaling (LogPixels 96 and 144): in the style
# Qt picks there (Wine 8 reports Windows 10: the Vista style), and in the Windows 11 style, light
# and dark (AppsUseLightTheme). Wine reports no Windows 11, so that style is asked for with
# QT_STYLE_OVERRIDE in the prefix's HKCU\Environment, which Wine hands every program it starts.
# Into SCREENSHOT_DIR (default docs/screenshots/): dashboard_wine{,150}.png and
# dashboard_win11_{light,dark}_wine{,150}.png. Each run says which style Qt loaded and from
# which DLL (overlay-window-test's style case). Needs a build on Qt 6.8 (scripts/windows/build.sh).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build-windows} SOURCE_DIR=$root
out=${SCREENSHOT_DIR:-$root/docs/screenshots}
source "$root/tests/windows/lib.sh"
source "$root/tests/e2e/gui_lib.sh"
[ -f "$DIST_DIR/styles/qmodernwindowsstyle.dll" ] || fail "no Windows 11 style in $DIST_DIR: build on Qt 6.8"
mkdir -p "$out"
start_x --wm --tray
start_wine_prefix
probe=$(win_exe win-probe.exe)
cp -r "$DIST_DIR" "$E2E_TMP/app"
cp "$(win_exe overlay-window-test.exe)" "$E2E_TMP/app/"
reg() { wine reg add "$1" /v "$2" /t "$3" /d "$4" /f >/dev/null 2>&1 || fail "could not set $1\\$2"; }
dashboard() { wine "$probe" windows 2>/dev/null | tr -d '\r' | awk '/ visible=1 / && / title=Plumbline$/' | head -n1; }
dashboard_up() { [ -n "$(dashboard)" ]; }
for dpi in 96 144; do
  for look in system light dark; do
    name=dashboard_$([ $look = system ] || echo "win11_${look}_")wine$([ $dpi = 96 ] || echo 150)
    reg 'HKCU\Control Panel\Desktop' LogPixels REG_DWORD $dpi
    reg 'HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize' AppsUseLightTheme REG_DWORD \
      "$([ $look = dark ] && echo 0 || echo 1)"
    if [ $look = system ]; then
      wine reg delete 'HKCU\Environment' /v QT_STYLE_OVERRIDE /f >/dev/null 2>&1 || true
    else
      reg 'HKCU\Environment' QT_STYLE_OVERRIDE REG_SZ windows11
    fi
    wineserver -k 2>/dev/null || true  # programs started from now on read them
    wineserver -w 2>/dev/null || true
    QT_QPA_PLATFORM=windows timeout 120 wine "$E2E_TMP/app/overlay-window-test.exe" \
      --gtest_filter='*DeployedWindowsStyle*' 2>&1 | tr -d '\r' | sed -n "s/^style /$name: style /p"
    wine "$E2E_TMP/app/plumbline-replay.exe" "$(winpath "$SOURCE_DIR/tests/fixtures/astronaut_tilt_seq.txt")" \
      >"$E2E_TMP/app.out" 2>"$E2E_TMP/app.err" &
    APP=$!
    E2E_PIDS+=($APP)
    wait_for 60 tray_icon_centre >/dev/null || fail "$name: no tray icon"
    xdotool mousemove $(tray_icon_centre) click 1
    wait_for 15 dashboard_up || fail "$name: a click on the tray icon did not open the dashboard"
    sleep 2
    import -frame -window "$(dashboard_windows | head -n1)" "$out/$name.png"
    echo "$name: $(dashboard)"
    end_job "$APP"; wait "$APP" 2>/dev/null || true
  done
done
