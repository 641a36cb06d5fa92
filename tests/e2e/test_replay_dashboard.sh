#!/usr/bin/env bash
# The dashboard as a user reaches it: a click on the tray icon opens it; dragging
# "Sensitivity" writes the settings file in the settings code's exact layout; the window
# manager's close hides it and the menu's "Open Plumbline" brings back the same window.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/gui_lib.sh"
start_x --wm --tray
start_replay
settings="$LOCALAPPDATA/Plumbline/settings.json"

wait_for 30 tray_icon_centre || fail "no tray icon"
xdotool mousemove $(tray_icon_centre) click 1
wait_for 10 dashboard_shown || fail "a click on the tray icon did not open the dashboard"
wins=$(dashboard_windows)
[ "$(echo "$wins" | wc -l)" -eq 1 ] || fail "more than one dashboard window: $wins"
win=$wins
# Picture it with something to show: bad posture and a session total.
wait_for 30 tray_is $RED || fail "the replay never reached bad posture"
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$win")"
import -frame -window "$win" "$E2E_TMP/dashboard.png"
[ -z "${SCREENSHOT_DIR:-}" ] || cp "$E2E_TMP/dashboard.png" "$SCREENSHOT_DIR/dashboard.png"
[ ! -e "$settings" ] || fail "opening the dashboard wrote the settings file"

# Drag the first slider's knob to the right.
knob=$(pixels knob "$(look window)" "$X" "$Y" "$WIDTH" "$HEIGHT") || fail "no slider found in the dashboard"
set -- $knob
kx=$(($1 + 5)); ky=$2
xdotool mousemove $kx $ky mousedown 1
for dx in 5 10 15 20 25 30; do xdotool mousemove $((kx + dx)) $ky; sleep 0.05; done
xdotool mouseup 1
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$win")"
knob_after_drag=$(pixels knob "$(look window)" "$X" "$Y" "$WIDTH" "$HEIGHT")
left_at=$(( ${knob_after_drag% *} - X ))
wait_for 5 test -s "$settings" || fail "dragging Sensitivity wrote no settings file"
python3 - "$settings" <<'PY' || fail "the settings file is not the settings code's text"
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
value = json.loads(text)["deviation_threshold_degrees"]
assert isinstance(value, int) and 15 < value <= 30, value
expected = ('{\n  "deviation_threshold_degrees": %d,\n  "bad_posture_hold_seconds": 4.0,\n'
            '  "good_posture_hold_seconds": 2.0,\n  "calibration_seconds": 3.0\n}') % value
assert text == expected, repr(text)
PY

# The window manager's close request hides the window; Open brings back the same one.
# Repeated while it shows: under load the key may arrive before the window has the focus.
for _ in 1 2 3 4 5; do
  xdotool windowactivate --sync "$win" key alt+F4
  wait_for 2 is_unmapped "$win" && break
done
is_unmapped "$win" || fail "closing did not hide the dashboard"
KEEP_MENU_AS=tray_menu tray_menu_choose 0
wait_for 5 is_viewable "$win" || fail "Open Plumbline did not bring the dashboard back"
[ "$(dashboard_windows)" = "$win" ] || fail "Open built another window"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$win")"
knob_now=$(pixels knob "$(look window)" "$X" "$Y" "$WIDTH" "$HEIGHT")
[ $(( ${knob_now% *} - X )) -eq "$left_at" ] || fail "the slider did not stay where it was left"

quit_through_menu
echo "ok"
