#!/usr/bin/env bash
# Builds the release packages into dist/: the Debian package from build/, and the Windows
# installer and zip when the Windows build is set up.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dist="$root/dist"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"

mkdir -p "$dist"
rm -rf "$root/build/package"
cpack --config "$root/build/CPackConfig.cmake" -G DEB -B "$root/build/package" >"$root/build/package.log" \
  || { cat "$root/build/package.log" >&2; exit 1; }
deb=$(ls "$root"/build/package/plumbline_*_amd64.deb)
lintian --fail-on error "$deb"
cp "$deb" "$dist/"
echo "package: dist/$(basename "$deb")"
