#!/usr/bin/env bash
# Every import of every executable and DLL in dist/Plumbline/ resolves to a file in the folder
# or to a part of Windows; nothing is looked for elsewhere on the machine.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
dist=${BUILD_DIR:-$root/build-windows}/dist/Plumbline
source "$root/scripts/windows/pe_imports.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -d "$dist" ] || fail "no $dist: run scripts/windows/build.sh"

for f in Plumbline.exe plumbline-replay.exe plumbline-pose.exe tensorflowlite_c.dll platforms/qwindows.dll \
         models/pose_landmarker_lite.task; do
  [ -f "$dist/$f" ] || fail "$f is missing"
done
# Qt 6.4's Vista style, or Qt 6.7 on's plugin that holds it and the Windows 11 one.
[ -f "$dist/styles/qwindowsvistastyle.dll" ] || [ -f "$dist/styles/qmodernwindowsstyle.dll" ] \
  || fail "no Windows style plugin in styles/"
[[ $(x86_64-w64-mingw32-objdump -p "$dist/Plumbline.exe") == *$'\nSubsystem'*'(Windows GUI)'* ]] \
  || fail "Plumbline.exe is not a GUI-subsystem program"

bad=() vc=()
count=0
while IFS= read -r -d '' file; do
  count=$((count + 1))
  while read -r name; do
    [ -n "$name" ] || continue
    [ -z "$(find "$dist" -maxdepth 1 -iname "$name" -print -quit)" ] || continue
    is_windows_dll "$name" && continue
    if is_vc_runtime_dll "$name"; then vc+=("$name"); continue; fi
    bad+=("${file#"$dist"/} imports $name")
  done < <(pe_imports "$file")
done < <(find "$dist" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
((count >= 10)) || fail "only $count PE files in $dist"
((${#bad[@]} == 0)) || fail "$(printf '\n  %s' "${bad[@]}")"
if ((${#vc[@]})); then
  echo "NOTE: $(printf '%s\n' "${vc[@]}" | sort -fu | tr '\n' ' ')come from the Visual C++ runtime (tensorflowlite_c.dll is built with MSVC): Windows machines without it need Microsoft's redistributable, or set PLUMBLINE_VCRUNTIME_DIR when deploying"
fi
echo "ok: $count PE files, every import resolves in the folder or to Windows"
