#!/usr/bin/env bash
# Builds the test binaries with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
# and runs their cases: the first report of either (a leak included) fails that case.
# TensorFlow Lite, Qt and OpenCV are not rebuilt: only the project's own code is instrumented,
# and memory they allocate is still tracked (leaks and use after free through our calls).
# A Debug build (-O0): half the build time of an optimised one on two cores, and the tests,
# whose time goes into the uninstrumented inference, run about as fast.
# The asan presets of CMakePresets.json; the groups are CTest labels.
# Usage: scripts/sanitize.sh [GROUP...]   groups: unit screen https interposed (default all)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
groups=("$@")
for g in "${groups[@]}"; do
  case $g in
    unit | screen | https | interposed) ;;
    *) echo "sanitize: no group $g (unit, screen, https, interposed)" >&2; exit 2 ;;
  esac
done

cmake --preset asan >/dev/null
if ((${#groups[@]})); then
  cmake --build --preset asan --target "${groups[@]/%/_tests}" >/dev/null
  labels=$(IFS='|'; echo "^(${groups[*]})\$")
  exec ctest --preset asan -L "$labels"
fi
cmake --build --preset asan >/dev/null
exec ctest --preset asan
