#!/usr/bin/env bash
# Makes the Windows release packages from a Windows build's deployed folder:
#   Plumbline-<version>-win64.zip   the portable folder Plumbline\ (program, DLLs, plugins,
#                                   models\, LICENSE.txt, licences\)
#   Plumbline-<version>-setup.exe   the per-user NSIS installer of the same folder
# Usage: make_packages.sh BUILD_DIR OUT_DIR
set -euo pipefail
export LC_ALL=C  # one order of file names wherever it runs
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(realpath "$1")
out=$(mkdir -p "$2" && realpath "$2")
dist="$build/dist/Plumbline"
[ -d "$dist" ] || { echo "windows-package: no $dist (scripts/windows/build.sh makes it)" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "windows-package: no project version in $build/CMakeCache.txt" >&2; exit 1; }
work="$build/package"
stage="$work/Plumbline"
rm -rf "$work"
mkdir -p "$stage"

# The program's folder without the developer tools.
cp -r "$dist"/. "$stage/"
rm -f "$stage/plumbline-replay.exe" "$stage/plumbline-pose.exe"

# The licence texts of what the folder carries: the Debian copyright files of the source
# packages the libraries were built from, and the licence texts they refer to. A DLL that is
# not listed here stops the packaging, so that none ships without its licence.
licences="$stage/licences"
mkdir -p "$licences"
add() { cp "$2" "$licences/$1.txt"; }
while IFS= read -r -d '' file; do
  case $(basename "$file" | tr 'A-Z' 'a-z') in
    plumbline.exe) ;;
    qt6*.dll | qwindows.dll | qwindowsvistastyle.dll | qmodernwindowsstyle.dll)
      add Qt /usr/share/doc/libqt6core6/copyright
      add LGPL-3.0 /usr/share/common-licenses/LGPL-3
      add GPL-3.0 /usr/share/common-licenses/GPL-3 ;;
    libopencv_*.dll) add OpenCV /usr/share/doc/libopencv-core406/copyright ;;
    libcurl*.dll) add curl /usr/share/doc/libcurl4/copyright ;;
    libzip*.dll) add libzip /usr/share/doc/libzip4/copyright ;;
    zlib1.dll | libz.dll | libzlib*.dll) add zlib /usr/share/doc/zlib1g/copyright ;;
    libpng*.dll) add libpng /usr/share/doc/libpng16-16/copyright ;;
    libgcc_s_*.dll | libstdc++*.dll) add GCC-runtime /usr/share/doc/gcc-mingw-w64-base/copyright ;;
    libwinpthread*.dll) add winpthreads /usr/share/doc/mingw-w64-common/copyright ;;
    tensorflowlite_c.dll)
      add TensorFlow-Lite-and-pose-model "$root/packaging/copyright"
      add MPL-2.0 /usr/share/common-licenses/MPL-2.0 ;;
    msvcp140*.dll | vcruntime140*.dll)  # only when deployed with PLUMBLINE_VCRUNTIME_DIR
      printf '%s\n' "The Visual C++ runtime DLLs are Microsoft's redistributable files, distributed" \
        "under the terms of the Microsoft Visual Studio licence of whoever deployed them." \
        >"$licences/Microsoft-Visual-C++-runtime.txt" ;;
    *) echo "windows-package: no licence known for $file" >&2; exit 1 ;;
  esac
done < <(find "$stage" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
# zlib and libpng are built into the DLLs above.
add zlib /usr/share/doc/zlib1g/copyright
add libpng /usr/share/doc/libpng16-16/copyright
add Apache-2.0 /usr/share/common-licenses/Apache-2.0
# Windows' own editors want CRLF line ends.
sed -i 's/$/\r/' "$licences"/*.txt

# The same bytes from every build of a commit: every file and folder dated the commit's time
# (SOURCE_DATE_EPOCH), modes that do not depend on the umask, and, in the zip, the members in
# one order, their times in UTC and no extra fields (-X).
[ -n "${SOURCE_DATE_EPOCH:-}" ] || SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)
chmod -R u=rwX,go=rX "$stage"
[ -z "$SOURCE_DATE_EPOCH" ] || find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

# The portable zip.
zip_file="$out/Plumbline-$version-win64.zip"
rm -f "$zip_file"
(cd "$work" && find Plumbline | sort | TZ=UTC zip -q -X -9 "$zip_file" -@)

# The installer: what it installs and what its uninstaller removes, file by file, so that the
# uninstaller never removes anything it did not put there.
nsis_path() { local rel=${1#"$stage"}; rel=${rel#/}; echo "\$INSTDIR${rel:+\\${rel//\//\\}}"; }
check_name() { [[ "$1" =~ ^[A-Za-z0-9._+/\ -]+$ ]] || { echo "windows-package: unusual file name $1" >&2; exit 1; }; }
{
  while IFS= read -r dir; do
    check_name "$dir"
    echo "SetOutPath \"$(nsis_path "$dir")\""
    find "$dir" -maxdepth 1 -type f | sort | while IFS= read -r file; do
      check_name "$file"
      echo "File \"$file\""
    done
  done < <(find "$stage" -type d | sort)
} >"$work/install.nsh"
{
  find "$stage" -type f | sort | while IFS= read -r file; do echo "Delete \"$(nsis_path "$file")\""; done
  find "$stage" -mindepth 1 -type d | sort -r | while IFS= read -r dir; do echo "RMDir \"$(nsis_path "$dir")\""; done
} >"$work/uninstall.nsh"
# The Visual C++ runtime DLLs the program imports and does not carry: the installer checks
# that Windows has them.
source "$root/scripts/windows/pe_imports.sh"
while IFS= read -r -d '' file; do
  while read -r name; do
    is_vc_runtime_dll "$name" || continue
    [ -z "$(find "$stage" -maxdepth 1 -iname "$name" -print -quit)" ] || continue
    echo "$name"
  done < <(pe_imports "$file")
done < <(find "$stage" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0) \
  | sort -fu | sed 's/.*/!insertmacro VC_RUNTIME_NEEDS "&"/' >"$work/vc_runtime.nsh"
setup_file="$out/Plumbline-$version-setup.exe"
makensis -V2 -DVERSION="$version" -DFILES="$work/install.nsh" -DUNFILES="$work/uninstall.nsh" \
  -DVCRUNTIME="$work/vc_runtime.nsh" -DICON="$build/plumbline.ico" -DOUTFILE="$setup_file" "$root/packaging/windows/plumbline.nsi"

echo "windows-package: $zip_file"
echo "windows-package: $setup_file"
