#!/usr/bin/env bash
# The unit and component tests' Windows build (tests/unit, with the win32_* cases) under Wine.
source "$(dirname "${BASH_SOURCE[0]}")/wine_lib.sh"
start_x
start_wine
deps=$("$WINE_TESTS_ROOT/scripts/windows/setup.sh" --print-dir)
# The DLLs from the program's own folder; Qt's plugins (the offscreen platform) from the cache.
export WINEPATH="$(winpath "$BUILD_DIR/dist/Plumbline")"
export QT_PLUGIN_PATH="$(winpath "$deps/plugins")" QT_QPA_PLATFORM=offscreen
# Left out here:
# - _fatal shows the Windows error box, which waits for a click; the whole-program tests dismiss it.
# - The Windows OpenCV reads cameras through DirectShow and has no video-file decoder (no FFmpeg,
#   no Media Foundation), so a video file cannot be replayed.
# - The astronaut clip: its left and right sides are within 0.002 of each other in summed
#   visibility, well inside the per-landmark bound, so which side a frame's reading is taken
#   from (49 degrees apart in neck angle) is close to a coin toss; the Windows runtime's last-bit
#   differences, grown by the tracking loop, tip the turned stretch's median to the other side.
skip=Fatal.WritesTheLineToStandardErrorWithoutADisplay:Camera.VideoFileGoesThroughTheCapture
skip+=:Clips/PoseReferenceVideo.MatchesMediaPipe/astronauttiltseq
wine "$BUILD_DIR/tests/unit_tests.exe" --gtest_brief=1 --gtest_filter="-$skip" "$@" || fail "unit tests under Wine"
