#!/usr/bin/env bash
# Sets up a fresh Debian 12 or 13 machine if needed, builds, and runs every test; then the Windows
# build and its tests under Wine when this machine has their dependency cache.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
status=0
(cd "$root/build" && ctest --output-on-failure -j2 "$@") || status=$?

windows_deps=$("$root/scripts/windows/setup.sh" --print-dir)
if [ -f "$windows_deps/.complete" ]; then
  "$root/scripts/windows/test.sh" || status=1
else
  echo "Windows build and tests skipped: no dependency cache at $windows_deps (scripts/windows/setup.sh builds it)"
fi
exit $status
