#!/usr/bin/env bash
# Builds the release packages into dist/: the Debian package from build/, and the Windows
# installer and portable zip from build-windows/ when the Windows build is set up (its
# dependency cache exists; scripts/windows/setup.sh makes it).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dist="$root/dist"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"

mkdir -p "$dist"
rm -rf "$root/build/package"
umask 022  # cpack gives the archive's members the modes the umask leaves
cpack --config "$root/build/CPackConfig.cmake" -G DEB -B "$root/build/package" >"$root/build/package.log" \
  || { cat "$root/build/package.log" >&2; exit 1; }
deb=$(ls "$root"/build/package/plumbline_*_amd64.deb)
lintian --fail-on error "$deb"
cp "$deb" "$dist/"
echo "package: dist/$(basename "$deb")"

windows_deps=$("$root/scripts/windows/setup.sh" --print-dir)
if [ -f "$windows_deps/.complete" ]; then
  "$root/scripts/windows/build.sh"
  "$root/packaging/windows/make_packages.sh" "$root/build-windows" "$dist" | sed 's|'"$root"'/||'
else
  echo "package: Windows packages skipped: no dependency cache at $windows_deps (scripts/windows/setup.sh builds it)"
fi
