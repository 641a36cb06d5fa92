#!/usr/bin/env bash
# What Wine on a plain X server (no compositor) shows of a colour-keyed layered window, on a plain
# Win32 corner dot drawn with GDI: with WS_EX_LAYERED, WS_EX_TRANSPARENT and the key #010101 set
# once, the key is cut out and the red disc alone shows over the window beneath. When the window
# loses WS_EX_LAYERED at each repaint, as Qt's raster flush does to a frameless window it does not
# itself want layered, the key colour goes with it and the whole square shows #010101. The
# program's dot (test_replay.sh) relies on the first and must avoid the second. Clicks on the
# cut-out part reach the window beneath; on the disc, see below.
source "$(dirname "$0")/lib.sh"
source "$SOURCE_DIR/tests/e2e/gui_lib.sh"
start_x --wm
start_wine_prefix
start_beneath
probe=$(win_exe win-probe.exe)

show_dot() { # mode; leaves the probe's line for the dot in DOT_LINE
  wine "$probe" layered "$1" 30 >"$E2E_TMP/layered.out" 2>&1 &
  DOT_PID=$!
  E2E_PIDS+=($DOT_PID)
  wait_for 20 grep -q shown "$E2E_TMP/layered.out" || fail "$1: the probe's dot did not show"
  sleep 1  # a few repaints
  DOT_LINE=$(probe_window 22)
  [ -n "$DOT_LINE" ] || fail "$1: no 22 x 22 window"
}
count() { "$SCREEN_PY" count "$1" $DOT_X $DOT_Y 22 22 "$2"; }

show_dot keyed
[ "$(field "$DOT_LINE" x) $(field "$DOT_LINE" y)" = "$DOT_X $DOT_Y" ] || fail "keyed: dot placed elsewhere: $DOT_LINE"
[ "$(field "$DOT_LINE" lwa) $(field "$DOT_LINE" key)" = "1 0x010101" ] || fail "keyed: no colour key read back: $DOT_LINE"
image=$(shot keyed)
[ "$(count "$image" 010101)" -eq 0 ] || fail "keyed: the key colour shows on screen"
[ "$(count "$image" $RED)" -gt 200 ] || fail "keyed: no red disc"
[ $(( $(count "$image" $RED) + $(count "$image" $WHITE) )) -eq 484 ] || fail "keyed: more than the disc and the window beneath"
reaches_beneath $((DOT_X + 1)) $((DOT_Y + 1)) || fail "keyed: a click on the cut-out corner did not reach the window beneath"
# WS_EX_TRANSPARENT: Windows hands every click on the window to what lies beneath. Wine does so
# only among its own windows; an X window beneath gets none from the disc.
if reaches_beneath $((DOT_X + 11)) $((DOT_Y + 11)); then
  echo "note: this Wine lets a click on a transparent window's disc through to the X window beneath"
else
  echo "note: under this Wine a click on a transparent window's disc stays with it"
fi
end_job "$DOT_PID"; wait "$DOT_PID" 2>/dev/null || true

show_dot restyled
[ "$(field "$DOT_LINE" lwa)" = none ] || fail "restyled: the window is still layered: $DOT_LINE"
image=$(shot restyled)
[ "$(count "$image" 010101)" -gt 150 ] || fail "restyled: the key colour is cut out although the window is no longer layered"
[ "$(count "$image" $WHITE)" -eq 0 ] || fail "restyled: the window beneath shows through"
echo "ok"
