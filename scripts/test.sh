#!/usr/bin/env bash
# Sets up a fresh Debian 12 or 13 machine if needed, builds, and runs every test, the fuzz
# targets briefly and the tests under the sanitizers; then the Windows build and its tests under
# Wine when this machine has their dependency cache.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
status=0
# The linux test preset: every test of build/, output of those that fail, a JUnit report in
# build/junit/linux.xml.
(cd "$root" && ctest --preset linux "$@") || status=$?

# Each fuzz target for a few seconds on its corpus, in build-fuzz/ (about a minute and a half on
# two cores, nearly all of it the build); then the test binaries under AddressSanitizer and UBSan,
# in build-asan/ (about five minutes on two cores). PLUMBLINE_SANITIZE_TESTS=0 leaves those out.
"$root/scripts/fuzz.sh" "${PLUMBLINE_FUZZ_SECONDS:-5}" || status=1
if [ "${PLUMBLINE_SANITIZE_TESTS:-1}" != 0 ]; then
  "$root/scripts/sanitize.sh" || status=1
fi

windows_deps=$("$root/scripts/windows/setup.sh" --print-dir)
if [ -f "$windows_deps/.complete" ]; then
  "$root/scripts/windows/test.sh" || status=1
else
  echo "Windows build and tests skipped: no dependency cache at $windows_deps (scripts/windows/setup.sh builds it)"
fi
exit $status
