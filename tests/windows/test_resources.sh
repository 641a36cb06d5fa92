#!/usr/bin/env bash
# Plumbline.exe carries what Explorer and the task bar show (its icon, a green status circle at
# 16 to 256 pixels, and its name and version) and every executable carries the manifest.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${BUILD_DIR:-$root/build-windows}
dist=$build/dist/Plumbline
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$dist/Plumbline.exe" ] || fail "no $dist/Plumbline.exe: run scripts/windows/build.sh"

sizes=$(identify -format '%wx%h ' "$build/plumbline.ico")
[ "$sizes" = "256x256 48x48 32x32 24x24 16x16 " ] || fail "icon sizes: $sizes"
centre=$(convert "$build/plumbline.ico[0]" -format '%[hex:p{128,128}] %[fx:p{2,2}.a]' info:)
[ "$centre" = "3CAA5AFF 0" ] || fail "icon is not a green circle on a clear ground: $centre"

# Each icon image is stored in the executable's resources byte for byte as in the .ico file.
python3 - "$build/plumbline.ico" "$dist/Plumbline.exe" <<'PY' || fail "the icon is not in Plumbline.exe"
import struct, sys
ico, exe = (open(p, "rb").read() for p in sys.argv[1:])
count = struct.unpack_from("<HHH", ico)[2]
for i in range(count):
    size, offset = struct.unpack_from("<II", ico, 6 + 16 * i + 8)
    if ico[offset:offset + size] not in exe:
        sys.exit(f"image {i} missing")
PY

version=$(strings -el "$dist/Plumbline.exe")
for text in ProductName FileDescription OriginalFilename Plumbline.exe; do
  grep -qx "$text" <<<"$version" || fail "version resource lacks $text"
done
for exe in Plumbline.exe plumbline-replay.exe plumbline-pose.exe; do
  manifest=$(strings "$dist/$exe")
  for text in Microsoft.Windows.Common-Controls '>PerMonitorV2<' '>UTF-8<'; do
    [[ $manifest == *"$text"* ]] || fail "$exe's manifest lacks $text"
  done
done
echo "ok: icon, version and manifest"
