#!/usr/bin/env bash
# Gathers into BUILD_DIR/dist/Plumbline/ the executables and everything they load: the DLLs
# their import tables name, recursively (read with objdump), Qt's platform and style plugins,
# the MinGW runtime and the pose model, so the folder runs on a Windows machine with nothing
# installed; and Plumbline's licence, LICENSE.txt. Fails when an import resolves neither to a
# gathered DLL nor to a part of Windows.
#   deploy.sh BUILD_DIR DEPS_DIR
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$1
deps=$2
dist="$build/dist/Plumbline"
objdump=x86_64-w64-mingw32-objdump
source "$root/scripts/windows/pe_imports.sh"

# Where the DLLs come from: the dependency cache, the MinGW runtime of the compiler in use.
gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
search=("$deps/bin" "$deps/tflite/bin" "$gcc_dir" /usr/x86_64-w64-mingw32/lib)
# The Visual C++ runtime that tensorflowlite_c.dll was built against is Microsoft's to hand
# out; a folder holding it (from a Visual Studio installation) can be named here.
[ -z "${PLUMBLINE_VCRUNTIME_DIR:-}" ] || search+=("$PLUMBLINE_VCRUNTIME_DIR")

rm -rf "$dist.tmp"
mkdir -p "$dist.tmp/platforms" "$dist.tmp/styles" "$dist.tmp/models"
for exe in Plumbline.exe plumbline-replay.exe plumbline-pose.exe; do
  cp "$build/$exe" "$dist.tmp/"
done
cp "$deps/plugins/platforms/qwindows.dll" "$dist.tmp/platforms/"
# The Windows style: Qt 6.4's Vista style, or Qt 6.7 on's plugin that holds the Vista style and
# the Windows 11 one, which Qt takes on Windows 11 and which follows its dark or light mode.
for style in qwindowsvistastyle qmodernwindowsstyle; do
  [ ! -f "$deps/plugins/styles/$style.dll" ] || cp "$deps/plugins/styles/$style.dll" "$dist.tmp/styles/"
done
[ -n "$(ls "$dist.tmp/styles")" ] || { echo "deploy: no Windows style plugin in $deps/plugins/styles" >&2; exit 1; }
cp "$root/models/pose_landmarker_lite.task" "$dist.tmp/models/"
# Plumbline's own licence, with the CRLF line ends Windows' editors want.
sed 's/$/\r/' "$root/LICENSE" >"$dist.tmp/LICENSE.txt"

find_dll() { # name: prints the first file of that name (any case) in the search folders
  local dir hit
  for dir in "${search[@]}"; do
    hit=$(find "$dir" -maxdepth 1 -iname "$1" -print -quit 2>/dev/null)
    [ -z "$hit" ] || { echo "$hit"; return 0; }
  done
  return 1
}

# Breadth-first over the import tables; DLLs land beside the executables.
queue=("$dist.tmp"/*.exe "$dist.tmp"/platforms/*.dll "$dist.tmp"/styles/*.dll)
unresolved=()
while ((${#queue[@]})); do
  file=${queue[0]}; queue=("${queue[@]:1}")
  while read -r name; do
    [ -n "$name" ] || continue
    [ -z "$(find "$dist.tmp" -maxdepth 1 -iname "$name" -print -quit)" ] || continue
    is_windows_dll "$name" && continue
    if hit=$(find_dll "$name"); then
      cp "$hit" "$dist.tmp/"
      queue+=("$dist.tmp/$(basename "$hit")")
    elif is_vc_runtime_dll "$name"; then
      :  # reported by the import check
    else
      unresolved+=("$name (imported by $(basename "$file"))")
    fi
  done < <(pe_imports "$file")
done
# Without their symbols and debug information: a quarter of the size. The MSVC-built runtime
# comes stripped already and is left as it is. strip writes a new PE header, whose time stamp
# it takes from SOURCE_DATE_EPOCH (the commit's time) rather than the clock, so every build of
# a commit gives the same files, whenever and wherever the dependency cache was built.
[ -n "${SOURCE_DATE_EPOCH:-}" ] || SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)
[ -z "$SOURCE_DATE_EPOCH" ] || export SOURCE_DATE_EPOCH
find "$dist.tmp" -type f \( -iname '*.exe' -o -iname '*.dll' \) ! -iname tensorflowlite_c.dll \
  -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
if ((${#unresolved[@]})); then
  printf 'deploy: not found: %s\n' "${unresolved[@]}" >&2
  rm -rf "$dist.tmp"
  exit 1
fi
rm -rf "$dist"
mv "$dist.tmp" "$dist"
echo "deploy: $dist ($(du -sh "$dist" | cut -f1))"
