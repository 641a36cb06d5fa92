#!/usr/bin/env bash
# Builds the test binaries with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
# and runs each whole: the first report of either (a leak included) ends it with a failure.
# TensorFlow Lite, Qt and OpenCV are not rebuilt: only the project's own code is instrumented,
# and memory they allocate is still tracked (leaks and use after free through our calls).
# A Debug build (-O0): half the build time of an optimised one on two cores, and the tests,
# whose time goes into the uninstrumented inference, run about as fast.
# Usage: scripts/sanitize.sh [GROUP...]   groups: unit screen https interposed (default all)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
groups=("$@")
((${#groups[@]})) || groups=(unit screen https interposed)
out=$root/build-asan

cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLUMBLINE_SANITIZE=address,undefined >/dev/null
cmake --build "$out" --target "${groups[@]/%/_tests}" >/dev/null

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export QT_QPA_PLATFORM=offscreen
status=0
mkdir -p "$out/logs"
for g in "${groups[@]}"; do
  start=$SECONDS
  if (cd "$out/tests" && "./${g}_tests") >"$out/logs/$g.log" 2>&1; then
    echo "${g}_tests under ASan and UBSan: passed in $((SECONDS - start)) s"
  else
    status=1
    echo "${g}_tests under ASan and UBSan: FAILED after $((SECONDS - start)) s; the end of build-asan/logs/$g.log:"
    tail -60 "$out/logs/$g.log"
  fi
done
exit $status
