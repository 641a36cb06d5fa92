#!/usr/bin/env bash
# Cross-builds the Windows program into build-windows/ (or BUILD_DIR) against the dependency
# cache of scripts/windows/setup.sh: Plumbline.exe, plumbline-replay.exe, plumbline-pose.exe and
# the unit tests, then gathers the runnable folder build-windows/dist/Plumbline/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${BUILD_DIR:-$root/build-windows}
deps=$("$root/scripts/windows/setup.sh" --print-dir)
if [ ! -f "$deps/.complete" ]; then
  echo "windows-build: no dependency cache at $deps: run scripts/windows/setup.sh first" >&2
  exit 1
fi
jobs=$(nproc); ((jobs <= 12)) || jobs=12
jobs=${PLUMBLINE_JOBS:-$jobs}
# Qt's host tools: the cache's own when it has them (Qt 6.8), else the host's (Qt 6.4).
host=/usr host_cmake=/usr/lib/x86_64-linux-gnu/cmake
[ ! -d "$deps/host" ] || { host=$deps/host; host_cmake=$deps/host/lib/cmake; }
# A build folder configured against another cache (the other toolkit, or a new key) keeps that
# cache's package folders (Qt6_DIR and the rest) and would go on building against it: start afresh.
fresh=()
if [ -f "$build/CMakeCache.txt" ] && ! grep -q "^PLUMBLINE_WINDOWS_DEPS:[A-Z]*=$deps\$" "$build/CMakeCache.txt"; then
  echo "windows-build: $build was configured against another dependency cache: configuring it afresh"
  fresh=(--fresh)
fi
cmake "${fresh[@]}" -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DPLUMBLINE_WINDOWS_DEPS="$deps" \
  -DQT_HOST_PATH="$host" -DQT_HOST_PATH_CMAKE_DIR="$host_cmake" >/dev/null
cmake --build "$build" -j "$jobs"
"$root/scripts/windows/deploy.sh" "$build" "$deps"
