#!/usr/bin/env bash
# The program on a replayed sequence (upright, rotated 20°, upright): the corner dot and the
# tray icon go grey, green, red; clicks on the dot reach the window beneath in every state;
# the tray menu's Recalibrate turns both grey again and Quit ends the program with status 0.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/gui_lib.sh"
start_x --wm --tray
start_beneath
start_replay

corner="66x66+$((DOT_X - 22))+$((DOT_Y - 22))"
wait_for 30 dot_is $GREY 10 10 || fail "no 10 px grey dot while calibrating"
tray_is $GREY || fail "the tray icon is not grey while calibrating"
keep "$E2E_TMP/dot.png" overlay_calibrating "$corner"
keep "$E2E_TMP/tray.png" tray_calibrating "40x32+$((SCREEN_W - 40))+0"
click_reaches_beneath calibrating

wait_for 30 tray_is $GREEN || fail "the tray icon never turned green"
dot_is_invisible || fail "the dot shows in good posture"
keep "$E2E_TMP/dot.png" overlay_good "$corner"
keep "$E2E_TMP/tray.png" tray_good "40x32+$((SCREEN_W - 40))+0"
click_reaches_beneath good

wait_for 30 tray_is $RED || fail "the tray icon never turned red"
wait_for 2 dot_is $RED 12 18 || fail "no red dot 12 to 18 px across in bad posture"
keep "$E2E_TMP/dot.png" overlay_bad "$corner"
keep "$E2E_TMP/tray.png" tray_bad "40x32+$((SCREEN_W - 40))+0"
click_reaches_beneath bad

# Back to good, then recalibrate from the menu.
wait_for 30 tray_is $GREEN || fail "the tray icon did not turn green again"
tray_menu_choose 1
wait_for 3 tray_is $GREY || fail "Recalibrate did not turn the tray icon grey"
wait_for 2 dot_is $GREY 10 10 || fail "Recalibrate did not turn the dot grey"

quit_through_menu
dot_is_invisible || fail "the dot is still shown after Quit"
echo "ok"
