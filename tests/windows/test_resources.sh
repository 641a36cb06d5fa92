#!/usr/bin/env bash
# Plumbline.exe carries what Explorer and the task bar show (its icon: plumbline-icon's green
# status circle at each of its sizes, 16 to 256 pixels; its name, version and licence) and every
# executable carries the manifest (long paths included).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${BUILD_DIR:-$root/build-windows}
dist=$build/dist/Plumbline
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$dist/Plumbline.exe" ] || fail "no $dist/Plumbline.exe: run scripts/windows/build.sh"

sizes=$(identify -format '%wx%h ' "$build/plumbline.ico")
[ "$sizes" = "256x256 128x128 64x64 48x48 32x32 24x24 16x16 " ] || fail "icon sizes: $sizes"
# The same circle as the window and tray icons: an eighth of the side stays clear.
centre=$(convert "$build/plumbline.ico[0]" -format '%[hex:p{128,128}] %[fx:p{2,2}.a] %[fx:p{28,128}.a] %[fx:p{36,128}.a]' info:)
[ "$centre" = "3CAA5AFF 0 0 1" ] || fail "icon is not the green status circle on a clear ground: $centre"

# Each icon image is the PNG that plumbline-icon drew at that size, and is stored in the
# executable's resources byte for byte.
python3 - "$build/plumbline.ico" "$dist/Plumbline.exe" "$build/icons" <<'PY' || fail "the icon is not plumbline-icon's in Plumbline.exe"
import pathlib, struct, sys
ico, exe = (open(p, "rb").read() for p in sys.argv[1:3])
count = struct.unpack_from("<HHH", ico)[2]
for i in range(count):
    width = ico[6 + 16 * i] or 256
    size, offset = struct.unpack_from("<II", ico, 6 + 16 * i + 8)
    image = ico[offset:offset + size]
    if image != (pathlib.Path(sys.argv[3]) / f"plumbline-{width}.png").read_bytes():
        sys.exit(f"image {i} ({width} pixels) is not plumbline-{width}.png")
    if image not in exe:
        sys.exit(f"image {i} missing")
PY

version=$(strings -el "$dist/Plumbline.exe")
for text in ProductName FileDescription OriginalFilename Plumbline.exe LegalCopyright \
            "Copyright The Plumbline developers. Licensed under the Apache License, Version 2.0."; do
  grep -qxF "$text" <<<"$version" || fail "version resource lacks $text"
done
for exe in Plumbline.exe plumbline-replay.exe plumbline-pose.exe; do
  manifest=$(strings "$dist/$exe")
  for text in Microsoft.Windows.Common-Controls '>PerMonitorV2<' '>UTF-8<' \
              '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>'; do
    [[ $manifest == *"$text"* ]] || fail "$exe's manifest lacks $text"
  done
done
echo "ok: icon, version and manifest"
