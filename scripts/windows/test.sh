#!/usr/bin/env bash
# The one command for the Windows program: sets up the dependency cache if needed (slow the
# first time, see README), builds build-windows/, and runs every Windows test
# (tests/windows/test_*.sh) under Wine. Extra arguments pick tests by name: test.sh unit_tests
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build-windows}
"$root/scripts/windows/setup.sh"
"$root/scripts/windows/build.sh"
# The camera tests run the program on a virtual webcam, a native library of the native tree.
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target virtual_webcam >/dev/null

failed=()
for script in "$root"/tests/windows/test_*.sh; do
  name=$(basename "$script" .sh)
  if (($#)) && ! printf '%s\n' "$@" | grep -qx "${name#test_}"; then continue; fi
  start=$SECONDS
  status=0
  bash "$script" >"$BUILD_DIR/$name.log" 2>&1 || status=$?
  if ((status == 0)); then
    echo "windows-test: $name passed ($((SECONDS - start)) s)"
  elif ((status == 77)); then  # nothing to test on this machine
    echo "windows-test: $name skipped: $(tail -1 "$BUILD_DIR/$name.log")"
  else
    echo "windows-test: $name FAILED ($((SECONDS - start)) s), log $BUILD_DIR/$name.log:"
    tail -40 "$BUILD_DIR/$name.log" | sed 's/^/  /'
    failed+=("$name")
  fi
done
if ((${#failed[@]})); then
  echo "windows-test: failed: ${failed[*]}" >&2
  exit 1
fi
