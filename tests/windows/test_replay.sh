#!/usr/bin/env bash
# plumbline-replay.exe on a replayed sequence (upright, rotated 20°, upright) under Wine, with a
# window manager and an X tray: the tray icon goes grey, green, red; the corner dot is a 22 x 22
# topmost window at (W - 46, H - 94), layered, transparent to the mouse and keyed on #010101 as
# the system reads it back, and on screen only the grey or red disc shows; a click on the tray
# icon opens the dashboard, whose dot and texts follow the state; moving a slider writes the
# settings file in LOCALAPPDATA\Plumbline with Windows line ends; Quit ends with status 0.
source "$(dirname "$0")/lib.sh"
source "$SOURCE_DIR/tests/e2e/gui_lib.sh"
start_x --wm --tray
start_wine_prefix
start_beneath
probe=$(win_exe win-probe.exe)
settings="$WIN_LOCALAPPDATA/Plumbline/settings.json"

wine "$(win_exe plumbline-replay.exe)" "$(winpath "$SOURCE_DIR/tests/fixtures/astronaut_tilt_seq.txt")" \
  >"$E2E_TMP/app.out" 2>"$E2E_TMP/app.err" &
APP=$!
E2E_PIDS+=($APP)

corner="66x66+$((DOT_X - 22))+$((DOT_Y - 22))"
tray_crop="40x32+$((SCREEN_W - 40))+0"
keep_wine() { keep "$1" "${2}_wine" "$3"; }

# --- The corner dot as the system sees it, and on screen ----------------------------------
wait_for 60 dot_is $GREY 10 10 || { cat "$E2E_TMP/app.err" >&2; fail "no 10 px grey dot alone while calibrating"; }
# At once: calibration lasts a few seconds, and each probe below takes a while under Wine.
tray_is $GREY || fail "the tray icon is not grey while calibrating"
dot=$(probe_window 22)
[ -n "$dot" ] || fail "no visible 22 x 22 window"
[ "$(field "$dot" x) $(field "$dot" y)" = "$DOT_X $DOT_Y" ] || fail "the dot window is not at ($DOT_X, $DOT_Y): $dot"
[ "$(field "$dot" topmost)" = 1 ] || fail "the dot window is not topmost: $dot"
exstyle=$(field "$dot" exstyle)
(( (exstyle & 0x80020) == 0x80020 )) || fail "the dot window is not WS_EX_LAYERED | WS_EX_TRANSPARENT: $dot"
[ "$(field "$dot" lwa) $(field "$dot" key)" = "1 0x010101" ] || fail "no colour key #010101 read back: $dot"
keep_wine "$E2E_TMP/dot.png" overlay_calibrating "$corner"
# Where the key is cut out the mouse reaches the window beneath. On the disc itself it does not
# under Wine (test_layered_window.sh shows the same for a plain Win32 window).
reaches_beneath $((DOT_X + 1)) $((DOT_Y + 1)) || fail "a click on the dot window's keyed corner did not reach the window beneath"
keep_wine "$E2E_TMP/tray.png" tray_calibrating "$tray_crop"

wait_for 60 tray_is $GREEN || fail "the tray icon never turned green"
dot_is_invisible || fail "the dot shows in good posture"
reaches_beneath $DOT_CX $DOT_CY || fail "in good posture a click on the dot's place did not reach the window beneath"
keep_wine "$E2E_TMP/dot.png" overlay_good "$corner"
keep_wine "$E2E_TMP/tray.png" tray_good "$tray_crop"

wait_for 60 tray_is $RED || fail "the tray icon never turned red"
wait_for 3 dot_is $RED 12 18 || fail "no red dot 12 to 18 px across alone in bad posture"
keep_wine "$E2E_TMP/dot.png" overlay_bad "$corner"
keep_wine "$E2E_TMP/tray.png" tray_bad "$tray_crop"
[ "$(probe_window 22 | sed 's/ hwnd=[^ ]*//')" = "$(sed 's/ hwnd=[^ ]*//' <<<"$dot")" ] || fail "the dot window changed: $(probe_window 22)"

# --- The dashboard --------------------------------------------------------------------------
# Window places come from the probe: under Wine, X's idea of a managed window's place is off by
# its frame.
dashboard() { wine "$probe" windows 2>/dev/null | tr -d '\r' | awk '/ visible=1 / && / title=Plumbline$/' | head -n1; }
dashboard_area() { local d; d=$(dashboard); echo "$(field "$d" x) $(field "$d" y) $(field "$d" w) $(field "$d" h)"; }
xdotool mousemove $(tray_icon_centre) click 1
dashboard_shown() { [ -n "$(dashboard)" ]; }
wait_for 15 dashboard_shown || fail "a click on the tray icon did not open the dashboard"
[ "$(wine "$probe" windows | tr -d '\r' | grep -c ' visible=1 .* title=Plumbline$')" -eq 1 ] || fail "more than one dashboard window"
read -r DX DY DW DH <<<"$(dashboard_area)"
[ "$DW" -ge 200 ] || fail "the dashboard is too small: $(dashboard)"
# Its dot takes the state's colour, and its texts move on from one refresh to the next.
dashboard_dot_is() { [ "$("$SCREEN_PY" count "$(shot window)" $DX $DY $DW $DH "$1")" -ge 40 ]; }
wait_for 30 dashboard_dot_is $RED || fail "the dashboard's dot did not turn red with the tray icon"
texts() { convert "$(shot window)" -crop "${DW}x$((DH / 4))+$DX+$DY" +repage "$E2E_TMP/$1.png"; }
texts texts1; sleep 1.5; texts texts2
! cmp -s "$E2E_TMP/texts1.png" "$E2E_TMP/texts2.png" || fail "the dashboard's texts did not change in 1.5 s"
wait_for 30 dashboard_dot_is $GREEN || fail "the dashboard's dot did not turn green with the tray icon"
# A handful of threads, as on Linux, with the dashboard painting (from Qt 6.6 on the painter
# has a thread pool of its own).
threads=$(wine "$probe" threads "$(field "$dot" pid)" | tr -d '\r')
echo "threads: $threads"
[ "$threads" -le 6 ] || fail "$threads threads with the dashboard open"
sleep 1.5
if [ -n "${SCREENSHOT_DIR:-}" ]; then
  xid=$(dashboard_windows | head -n1)
  import -frame -window "$xid" "$SCREENSHOT_DIR/dashboard_wine.png"
fi
[ ! -e "$settings" ] || fail "opening the dashboard wrote the settings file"

# Drag the first slider's handle (white with a grey border in the Windows style) to the right.
handle=$("$SCREEN_PY" run "$(shot window)" $DX $((DY + DH / 3)) $DW $((DH * 2 / 3)) aeaeae 5 14) ||
  fail "no slider handle found in the dashboard"
set -- $handle
hx=$1; hy=$(($2 + 8))
xdotool mousemove $hx $hy mousedown 1
for dx in 5 10 15 20 25 30; do xdotool mousemove $((hx + dx)) $hy; sleep 0.05; done
xdotool mouseup 1
wait_for 5 test -s "$settings" || fail "dragging Sensitivity wrote no settings file"
sleep 0.5
python3 - "$settings" <<'PY' || fail "the settings file is not the settings code's text with CR LF line ends"
import json, sys
data = open(sys.argv[1], "rb").read()
value = json.loads(data)["deviation_threshold_degrees"]
assert isinstance(value, int) and 15 < value <= 30, value
expected = ('{\r\n  "deviation_threshold_degrees": %d,\r\n  "bad_posture_hold_seconds": 4.0,\r\n'
            '  "good_posture_hold_seconds": 2.0,\r\n  "calibration_seconds": 3.0\r\n}') % value
assert data == expected.encode(), repr(data)
PY

# --- Quit from the tray menu ------------------------------------------------------------------
KEEP_MENU_AS=tray_menu_wine wine_menu_choose 2
status=0
wait_for 20 job_ended "$APP" || fail "the program did not end after Quit"
wait "$APP" || status=$?
[ "$status" -eq 0 ] || { cat "$E2E_TMP/app.err" >&2; fail "exit status $status after Quit, expected 0"; }
! tray_icon_centre >/dev/null || fail "the tray icon is still shown after Quit"
dot_is_invisible || fail "the dot is still shown after Quit"
# Qt reports each call that Wine 8 leaves unimplemented (EnableNonClientDpiScaling: "Call not
# implemented.") as a critical message, which the program passes on; Windows implements it.
grep -v '^EnableNonClientDpiScaling() failed for HWND [0-9a-fx]* (120) (Call not implemented\.)'$'\r''\?$' "$E2E_TMP/app.err" >"$E2E_TMP/app.err.own" || true
[ ! -s "$E2E_TMP/app.err.own" ] || { cat "$E2E_TMP/app.err.own" >&2; fail "the program wrote to standard error"; }
echo "ok"
