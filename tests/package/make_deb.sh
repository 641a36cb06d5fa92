#!/usr/bin/env bash
# Makes the Debian package once from the build tree, for the package tests that follow.
set -euo pipefail
out="$BUILD_DIR/test-package"
umask 022  # cpack gives the archive's members the modes the umask leaves
rm -rf "$out"
"${CPACK:-cpack}" --config "$BUILD_DIR/CPackConfig.cmake" -G DEB -B "$out" >"$BUILD_DIR/test-package.log" 2>&1 \
  || { cat "$BUILD_DIR/test-package.log" >&2; exit 1; }
ls "$out"/plumbline_*_amd64.deb
