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
report() {
  local line failing=0 name result secs
  while IFS= read -r line; do
    if [[ $line =~ ^\ *[0-9]+/[0-9]+\ Test\ +#[0-9]+:\ windows_([a-z_0-9]+)\ .*\ ([0-9.]+)\ sec ]]; then
      name=${BASH_REMATCH[1]} secs=${BASH_REMATCH[2]}
      [ ! -f "$root/tests/windows/test_$name.sh" ] || name=test_$name
      case $line in
        *Skipped* | *"Not Run"*) result=skipped ;;
        *" Passed "*) result=passed ;;
        *) result=FAILED ;;
      esac
      echo "windows-test: $name $result (${secs%.*} s)"
      [ "$result" = FAILED ] && failing=1 || failing=0
    elif [[ $line =~ tests\ passed|^Total\ Test\ time|^The\ following\ tests|^Errors\ while|^No\ tests ]]; then
      failing=0
      echo "$line"
    elif [[ $line =~ ^\ +Start\ +[0-9]+: ]]; then
      :
    elif ((failing)); then
      echo "  $line"
    fi
  done
}
status=0
ctest --test-dir "$BUILD_DIR" -L windows -R "$regex" --no-tests=error -j "${PLUMBLINE_WINDOWS_JOBS:-4}" \
  --output-on-failure --output-junit "$BUILD_DIR/windows-tests.xml" 2>&1 |
  tee "$BUILD_DIR/windows-tests.log" | report || status=$?
exit $status
