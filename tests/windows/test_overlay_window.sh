#!/usr/bin/env bash
# The program's windows on Qt's own Windows platform (overlay_window_test.cpp): the corner dot's
# stays layered, transparent to the mouse and keyed on #010101 after Qt has painted it anew; the
# dashboard takes the Windows style Qt picks (Vista, or Windows 11) from the deployed styles
# folder, and answers a screen reader's first questions (accessibility).
source "$(dirname "$0")/lib.sh"
start_x --wm
start_wine_prefix
# Run from a copy of the deployed folder, where Qt finds its plugins as the program does.
cp -r "$DIST_DIR" "$E2E_TMP/app"
cp "$(win_exe overlay-window-test.exe)" "$E2E_TMP/app/"
for case in DotStaysLayered DeployedWindowsStyle AccessibleToScreenReaders; do
  out="$E2E_TMP/$case.out"
  QT_QPA_PLATFORM=windows timeout 120 wine "$E2E_TMP/app/overlay-window-test.exe" --gtest_filter="*$case*" >"$out" 2>&1 \
    || { cat "$out"; fail "the case $case failed"; }
  ! grep -q SKIPPED "$out" || { cat "$out"; fail "the case $case was skipped"; }
  grep -q '\[  PASSED  \] 1 test' "$out" || { cat "$out"; fail "the case $case did not run"; }
  { grep '^style \|^WM_GETOBJECT ' "$out" || true; } | tr -d '\r'
done
echo "ok"
