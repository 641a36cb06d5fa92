#!/usr/bin/env bash
# The Windows program under Wine while the desktop changes, as far as Wine passes the changes on:
# - The resolution, set the Windows way (ChangeDisplaySettingsW, which tells every window): the
#   dot moves to (W - 46, H - 94) of the new size and back. The same change made on the X screen
#   with xrandr is tried too, and a note says whether Wine passes it on to the running program.
# - The tray: TaskbarCreated, which Explorer sends when it starts anew, leaves the icon in place;
#   when the X tray host ends, Wine keeps the icons in a tray window of its own, so the program
#   still has its tray and shows no dashboard; a new tray host gets the icon back in the current
#   state's colour (green: an upright user, replayed), with its click and menu working.
source "$(dirname "$0")/lib.sh"
E2E_SCREEN=1280x1024
source "$SOURCE_DIR/tests/e2e/gui_lib.sh"
start_x --wm --tray
xrandr --newmode 1024x768 40 1024 1025 1026 1027 768 769 770 771
xrandr --addmode screen 1024x768
start_wine_prefix
probe=$(win_exe win-probe.exe)

wine "$(win_exe plumbline-replay.exe)" "$(winpath "$SOURCE_DIR/tests/fixtures/astronaut.png")" \
  >"$E2E_TMP/app.out" 2>"$E2E_TMP/app.err" &
APP=$!
E2E_PIDS+=($APP)

windows() { wine "$probe" windows 2>/dev/null | tr -d '\r'; }
dot_place() { windows | awk '/ visible=1 / && / lwa=1 / && / w=22 h=22 /' | head -n1 | sed -n 's/.* x=\([0-9-]*\) y=\([0-9-]*\) .*/\1 \2/p'; }
dot_at() { [ "$(dot_place)" = "$1 $2" ]; }
system_screen() { wine "$probe" screen 2>/dev/null | tr -d '\r'; }

# --- Screens ----------------------------------------------------------------------------------
wait_for 60 dot_at 1234 930 || fail "the dot is not at (1234, 930) of the 1280 x 1024 screen: $(dot_place)"
wine "$probe" resolution 1024 768 || fail "the probe could not set 1024 x 768"
[ "$(system_screen)" = "1024 768" ] || fail "the system reports $(system_screen) after the change to 1024 x 768"
wait_for 3 dot_at 978 674 || fail "after the change to 1024 x 768 the dot sits at $(dot_place), not (978, 674)"
wine "$probe" resolution 1280 1024 || fail "the probe could not set 1280 x 1024"
wait_for 3 dot_at 1234 930 || fail "after the change back to 1280 x 1024 the dot sits at $(dot_place), not (1234, 930)"

xrandr --output screen --mode 1024x768 --fb 1024x768
if wait_for 3 dot_at 978 674; then
  echo "note: Wine passes xrandr's change of the X screen on to a running program; the dot followed it"
else
  echo "note: after xrandr's change of the X screen Wine reports $(system_screen) to a program started then, but tells the running one nothing: the dot stays at $(dot_place)"
fi
xrandr --output screen --mode 1280x1024 --fb 1280x1024
wine "$probe" resolution 1280 1024 >/dev/null 2>&1 || true
wait_for 5 dot_at 1234 930 || fail "the dot did not come back to (1234, 930): $(dot_place)"

# --- The tray ---------------------------------------------------------------------------------
TRAY_AREA="$((SCREEN_W - 120)) 0 120 32"
wait_for 60 tray_is $GREEN || fail "the tray icon never turned green"
wine "$probe" broadcast TaskbarCreated || fail "the probe could not send TaskbarCreated"
sleep 2
tray_is $GREEN || fail "after TaskbarCreated the icon is not green in the tray"

end_job "$E2E_TRAY"; wait "$E2E_TRAY" 2>/dev/null || true
wine_tray() { windows | grep -q ' visible=1 .* class=__winex11_standalone_tray '; }
if wait_for 5 wine_tray; then
  echo "note: without an X tray host Wine keeps the icons in a tray window of its own"
  sleep 2
  [ -z "$(windows | awk '/ visible=1 / && / title=Plumbline$/')" ] || fail "the dashboard showed although Wine's own tray holds the icon"
fi
start_tray
wait_for 15 tray_is $GREEN || fail "the icon did not come back green in the new tray"

xdotool mousemove $(tray_icon_centre) click 1
dashboard_up() { [ -n "$(windows | awk '/ visible=1 / && / title=Plumbline$/')" ]; }
wait_for 15 dashboard_up || fail "a click on the icon in the new tray did not open the dashboard"
wine_menu_choose 2
wait_for 20 job_ended "$APP" || fail "the program did not end after Quit in the new tray's menu"
status=0; wait "$APP" || status=$?
[ "$status" -eq 0 ] || { cat "$E2E_TMP/app.err" >&2; fail "exit status $status after Quit, expected 0"; }
echo "ok"
