#!/usr/bin/env bash
# Runs the whole-program tests that picture the program and keeps their screenshots in
# docs/screenshots/ (the README shows them). Build first (scripts/build.sh); with a Windows build
# (scripts/windows/build.sh) the pictures of it under Wine, *_wine.png, are taken too.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export BUILD_DIR="$root/build" SOURCE_DIR="$root" SCREENSHOT_DIR="$root/docs/screenshots"
mkdir -p "$SCREENSHOT_DIR"
for test in test_replay_states test_replay_dashboard test_no_webcam; do
  bash "$root/tests/e2e/$test.sh"
done
if [ -e "$root/build-windows/dist/Plumbline/Plumbline.exe" ]; then
  for test in test_replay test_no_webcam test_scaling; do
    BUILD_DIR="$root/build-windows" bash "$root/tests/windows/$test.sh"
  done
  # The Windows 11 style, light and dark, on the Qt 6.8 toolkit.
  [ ! -e "$root/build-windows/dist/Plumbline/styles/qmodernwindowsstyle.dll" ] || "$root/scripts/windows/style_shots.sh"
fi
