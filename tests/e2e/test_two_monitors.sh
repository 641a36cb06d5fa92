#!/usr/bin/env bash
# Two monitors side by side on one X screen of 2080 x 800: a secondary 800 x 600 at (0, 0)
# and the primary 1280 x 800 at (800, 0). The dot sits in the primary's corner, measured from
# where that monitor starts, and nowhere near the secondary's.
source "$(dirname "$0")/lib.sh"
E2E_SCREEN=2080x800
source "$(dirname "$0")/gui_lib.sh"
start_x
xrandr --setmonitor secondary 800/211x600/159+0+0 none >/dev/null
xrandr --setmonitor '*primary' 1280/338x800/211+800+0 none >/dev/null
xrandr --listmonitors | grep -q '\*primary 1280/338x800/211+800+0' || fail "the two monitors were not set up"
DOT_X=$((800 + 1280 - 46)); DOT_Y=$((800 - 94)); DOT_CX=$((DOT_X + 11)); DOT_CY=$((DOT_Y + 11))
start_beneath
start_replay

wait_for 30 dot_place || fail "the dot window never showed"
[ "$(dot_place)" = "$DOT_X $DOT_Y" ] || fail "the dot sits at $(dot_place), expected $DOT_X $DOT_Y"
wait_for 10 dot_is $GREY 10 10 || fail "no 10 px grey dot in the primary monitor's corner"
keep "$E2E_TMP/dot.png" overlay_two_monitors "66x66+$((DOT_X - 22))+$((DOT_Y - 22))"
echo "ok"
