#!/usr/bin/env bash
# The unit and component tests' Windows build (tests/unit, with the win32_* cases) under Wine.
source "$(dirname "${BASH_SOURCE[0]}")/wine_lib.sh"
start_x
start_wine
deps=$("$WINE_TESTS_ROOT/scripts/windows/setup.sh" --print-dir)
# The DLLs from the program's own folder; Qt's plugins (the offscreen platform) from the cache.
export WINEPATH="$(winpath "$BUILD_DIR/dist/Plumbline")"
export QT_PLUGIN_PATH="$(winpath "$deps/plugins")" QT_QPA_PLATFORM=offscreen
wine "$BUILD_DIR/tests/unit_tests.exe" --gtest_brief=1 "$@" || fail "unit tests under Wine"
