#!/usr/bin/env bash
# The one command for the Windows program: sets up the dependency cache if needed (slow the
# first time, see README), builds build-windows/, and runs the Windows tests
# (tests/windows/test_*.sh, CTest's label windows) under Wine, 4 at a time
# (PLUMBLINE_WINDOWS_JOBS). Extra arguments pick tests by name: test.sh unit_tests replay
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build-windows}
regex='^windows_'
if (($#)); then
  for name in "$@"; do
    [ -f "$root/tests/windows/test_$name.sh" ] || {
      echo "windows-test: no test named '$name' (the names are those of tests/windows/test_*.sh without test_):" >&2
      (cd "$root/tests/windows" && ls test_*.sh | sed 's/^test_//; s/\.sh$//' | xargs) >&2
      exit 2
    }
  done
  regex="^windows_($(IFS='|'; echo "$*"))\$"
fi
"$root/scripts/windows/setup.sh"
"$root/scripts/windows/build.sh"
# The camera tests run the program on a virtual webcam, a native library of the native tree.
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target virtual_webcam >/dev/null

# CTest's line for each test as it ends, as "windows-test: NAME passed (N s)"; a failed test's
# output follows it, indented. Everything goes to windows-tests.log too, and the results to
# windows-tests.xml (JUnit).
status=0
ctest --test-dir "$BUILD_DIR" -L windows -R "$regex" --no-tests=error -j "${PLUMBLINE_WINDOWS_JOBS:-4}" \
  --output-on-failure --output-junit "$BUILD_DIR/windows-tests.xml" 2>&1 |
  tee "$BUILD_DIR/windows-tests.log" |
  awk '
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
      name = $4; sub(/^windows_/, "test_", name)
      secs = $(NF - 1)
      if ($0 ~ /\*\*\*Skipped| Not Run/) result = "skipped"
      else if ($0 ~ / Passed /) result = "passed"
      else result = "FAILED"
      printf "windows-test: %s %s (%.0f s)\n", name, result, secs
      failing = result == "FAILED"
      fflush(); next
    }
    /^ *Start +[0-9]+: / { next }
    /tests passed|^Total Test time|^The following tests FAILED|Errors while running CTest/ { failing = 0; print; fflush(); next }
    failing { print "  " $0; fflush() }
  ' || status=$?
exit $status
