#!/usr/bin/env bash
# The corner dot's window on Qt's own Windows platform (overlay_window_test.cpp): it stays
# layered, transparent to the mouse and keyed on #010101 after Qt has painted it anew. And the
# style: the Windows one Qt picks (Vista, or Windows 11), loaded from the deployed styles folder.
source "$(dirname "$0")/lib.sh"
start_x --wm
start_wine_prefix
# Run from a copy of the deployed folder, where Qt finds its platform plugin as the program does.
cp -r "$DIST_DIR" "$E2E_TMP/app"
cp "$(win_exe overlay-window-test.exe)" "$E2E_TMP/app/"
QT_QPA_PLATFORM=windows timeout 120 wine "$E2E_TMP/app/overlay-window-test.exe" --gtest_filter="*DotStaysLayered*" >"$E2E_TMP/out" 2>&1 || { cat "$E2E_TMP/out"; fail "the overlay's window case failed"; }
! grep -q SKIPPED "$E2E_TMP/out" || { cat "$E2E_TMP/out"; fail "the case was skipped"; }
grep -q '\[  PASSED  \] 1 test' "$E2E_TMP/out" || { cat "$E2E_TMP/out"; fail "the case did not run"; }
QT_QPA_PLATFORM=windows timeout 120 wine "$E2E_TMP/app/overlay-window-test.exe" --gtest_filter="*DeployedWindowsStyle*" >"$E2E_TMP/style" 2>&1 || { cat "$E2E_TMP/style"; fail "the style case failed"; }
grep -q '\[  PASSED  \] 1 test' "$E2E_TMP/style" || { cat "$E2E_TMP/style"; fail "the style case did not run"; }
grep '^style ' "$E2E_TMP/style" | tr -d '\r'
echo "ok"
