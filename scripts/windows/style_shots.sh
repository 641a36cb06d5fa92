#!/usr/bin/env bash
# Pictures of the Windows program's dashboard under Wine in the style Qt picks when the system
# reports Windows 11 (build 22631 in the prefix's registry, which Wine reports to programs), in
# light and in dark mode (AppsUseLightTheme), at 100 % and 150 % display scaling, replaying
# tests/fixtures/astronaut_tilt_seq.txt. Into docs/screenshots/dashboard_win11_{light,dark}_wine
# {,150}.png. Needs a build on the Qt 6.8 toolkit (PLUMBLINE_WINDOWS_TOOLKIT=qt6.8
# scripts/windows/build.sh); Qt 6.4 has no Windows 11 style.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build-windows} SOURCE_DIR=$root
out=${SCREENSHOT_DIR:-$root/docs/screenshots}
source "$root/tests/windows/lib.sh"
source "$root/tests/e2e/gui_lib.sh"
[ -f "$DIST_DIR/styles/qmodernwindowsstyle.dll" ] || fail "no Windows 11 style in $DIST_DIR: build on the Qt 6.8 toolkit"
start_x --wm --tray
start_wine_prefix
probe=$(win_exe win-probe.exe)
reg() { wine reg add "$1" /v "$2" /t "$3" /d "$4" /f >/dev/null 2>&1 || fail "could not set $1\\$2"; }
reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion' CurrentBuild REG_SZ 22631
reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion' CurrentBuildNumber REG_SZ 22631
dashboard() { wine "$probe" windows 2>/dev/null | tr -d '\r' | awk '/ visible=1 / && / title=Plumbline$/' | head -n1; }
dashboard_up() { [ -n "$(dashboard)" ]; }
for dpi in 96 144; do
  for mode in light dark; do
    reg 'HKCU\Control Panel\Desktop' LogPixels REG_DWORD $dpi
    reg 'HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize' AppsUseLightTheme REG_DWORD \
      "$([ $mode = light ] && echo 1 || echo 0)"
    wineserver -k 2>/dev/null || true  # programs started from now on read them
    wineserver -w 2>/dev/null || true
    QT_DEBUG_PLUGINS=1 wine "$(win_exe plumbline-replay.exe)" \
      "$(winpath "$SOURCE_DIR/tests/fixtures/astronaut_tilt_seq.txt")" >"$E2E_TMP/app.out" 2>"$E2E_TMP/app.err" &
    APP=$!
    E2E_PIDS+=($APP)
    wait_for 60 tray_icon_centre >/dev/null || fail "no tray icon"
    xdotool mousemove $(tray_icon_centre) click 1
    wait_for 15 dashboard_up || fail "a click on the tray icon did not open the dashboard"
    sleep 2
    name=dashboard_win11_${mode}_wine$([ $dpi = 96 ] || echo 150)
    import -frame -window "$(dashboard_windows | head -n1)" "$out/$name.png"
    # Qt's own word on the style plugin it loaded.
    { grep -a -o 'qmodernwindowsstyle.dll[^"]*' "$E2E_TMP/app.err" || true; } | tr -d '\r' | sort -u | sed "s/^/$name: /"
    echo "$name: $(dashboard)"
    kill "$APP"; wait "$APP" 2>/dev/null || true
  done
done
