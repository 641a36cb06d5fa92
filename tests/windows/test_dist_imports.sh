#!/usr/bin/env bash
# Every import of every executable and DLL in dist/Plumbline/ resolves to a file in the folder
# or to a part of Windows; nothing is looked for elsewhere on the machine. Every one of them is
# hardened the way Windows reads it from the PE header: ASLR (DYNAMIC_BASE, HIGH_ENTROPY_VA, and
# the relocations that let the loader move the image) and DEP (NX_COMPAT).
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

# DllCharacteristics bits: HIGH_ENTROPY_VA 0x20, DYNAMIC_BASE 0x40, NX_COMPAT 0x100.
unhardened=()
while IFS= read -r -d '' file; do
  header=$(x86_64-w64-mingw32-objdump -p "$file")
  flags=$(awk '$1 == "DllCharacteristics" { print "0x" $2 }' <<<"$header")
  [ -n "$flags" ] || fail "no PE header in ${file#"$dist"/}"
  missing=()
  ((flags & 0x40)) || missing+=(DYNAMIC_BASE)
  ((flags & 0x20)) || missing+=(HIGH_ENTROPY_VA)
  ((flags & 0x100)) || missing+=(NX_COMPAT)
  grep -q '^Entry 5 [0-9a-f]* [0-9a-f]*[1-9a-f][0-9a-f]* Base Relocation Directory' <<<"$header" || missing+=(relocations)
  ((${#missing[@]} == 0)) || unhardened+=("${file#"$dist"/} lacks ${missing[*]}")
done < <(find "$dist" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
((${#unhardened[@]} == 0)) || fail "$(printf '\n  %s' "${unhardened[@]}")"
echo "ok: every executable and DLL has ASLR (high entropy) and DEP"

# The PE headers' time stamps are the commit's time (SOURCE_DATE_EPOCH), not the build's, so that
# every build of a commit gives the same files; tensorflowlite_c.dll keeps the pinned file's.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)}
if [ -n "$epoch" ]; then
  stamps=$(find "$dist" -type f \( -iname '*.exe' -o -iname '*.dll' \) ! -iname tensorflowlite_c.dll -print0 \
    | xargs -0 python3 -c '
import struct, sys
for name in sys.argv[1:]:
    data = open(name, "rb").read(4096)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    print(struct.unpack_from("<I", data, pe + 8)[0], name)')
  wrong=$(awk -v epoch="$epoch" '$1 != epoch' <<<"$stamps")
  [ -z "$wrong" ] || fail "PE time stamps other than the commit's ($epoch; deployed from another commit? run scripts/windows/build.sh):
$wrong"
  echo "ok: every PE time stamp is the commit's"
fi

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
