#!/usr/bin/env bash
# Builds the libraries the Windows program needs, cross-compiled with MinGW-w64 from Debian's
# own source packages (apt checks the signed index and the checksums of every file), into a
# cache per machine outside the clone:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/plumbline/windows-<key>/
# Two toolkits: PLUMBLINE_WINDOWS_TOOLKIT=qt6.8 (the default), Qt 6.8 and the rest from Debian
# 13's sources, with Qt's host tools of the same version built into the cache first; or qt6.4,
# Qt 6.4 and the rest from Debian 12's sources, with the host's moc, rcc and uic.
# Debian 12's sources are fetched through the host's apt, for which the script adds a deb-src
# entry for bookworm (/etc/apt/sources.list.d/plumbline-deb-src.sources) when apt has none;
# Debian 13's through an apt configuration of its own (its own sources list, lists and
# archives under the cache's apt-trixie/ folder, Debian's archive keyring), which leaves the
# host's apt sources as they are. Host packages are installed with sudo when not root.
# The key is a digest of the pinned sources, the toolchain file and the recipe number below,
# which is raised whenever a change to a build step changes what lands in the cache. A second
# run only checks. Each package is built against its final folder and installed with DESTDIR
# into a scratch folder, which is moved into place at the end, so an interrupted run leaves no
# half cache behind.
#   --print-dir  prints the cache folder for the current key and exits (nothing is built)
set -euo pipefail
{ # Read whole before it runs: editing the script during a long build must not change the run.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
here="$root/scripts/windows"
toolchain="$root/cmake/toolchain-mingw64.cmake"
toolkit=${PLUMBLINE_WINDOWS_TOOLKIT:-qt6.8}

# What lands in the cache: raise the recipe whenever a step below changes what it builds.
# Source packages, pinned by name.
case $toolkit in
  qt6.4)
    recipe=1
    # Qt's version must be the host's: moc, rcc and uic come from there.
    declare -A pins=(
      [qt6-base]=6.4.2+dfsg-10
      [opencv]=4.6.0+dfsg-12
      [zlib]=1:1.2.13.dfsg-1
      [libpng1.6]=1.6.39-2+deb12u5
      [libzip]=1.7.3-1
      [curl]=7.88.1-10+deb12u15
      [googletest]=1.12.1-0.2
    )
    opencv_abi=460
    suite=bookworm ;;
  qt6.8)
    recipe=3
    # Debian 13's, but libzip and libpng: the archive reached here serves neither Debian 13's
    # libzip 1.11.3-2 nor the .dsc of libpng 1.6.48-1+deb13u6, so those stay Debian 12's. The
    # .dsc of opencv 4.10.0+dfsg-5 is missing there too; its files are checked against the
    # signed index instead (see unpack).
    declare -A pins=(
      [qt6-base]=6.8.2+dfsg-9+deb13u2
      [opencv]=4.10.0+dfsg-5
      [zlib]=1:1.3.dfsg+really1.3.1-1
      [libpng1.6]=1.6.39-2+deb12u5
      [libzip]=1.7.3-1
      [curl]=8.14.1-2+deb13u5
      [googletest]=1.16.0-1
    )
    # MinGW-w64 12's UI Automation headers, for Qt's accessibility (see build_qt): only the
    # upstream tarball is served here, checked against the signed index's SHA-256.
    mingw_uia=mingw-w64_12.0.0.orig.tar.bz2
    mingw_uia_version=12.0.0-5
    mingw_uia_sha=cc41898aac4b6e8dd5cffd7331b9d9515b912df4420a3a612b5ea2955bbeed2f
    opencv_abi=4100
    suite=trixie ;;
  *) echo "windows-setup: PLUMBLINE_WINDOWS_TOOLKIT is qt6.4 or qt6.8, not $toolkit" >&2; exit 1 ;;
esac
# The TensorFlow Lite C runtime for Windows, from the same npm tarball as the Linux one.
tflite_tgz=tfjs-tflite-node-0.0.2.tgz
tflite_dll_sha=5c312a59455bef8f4996c893e1f70cfacda56abb35750a74096ad8301f564aef
tflite_lib_sha=ab5d4d0c686d370cfcd8a165ed28b7836980c0eae32cd24945a553a64b53c449

# The pins one a line, in a fixed order: the cache key's input and the cache's own record.
pin_lines() {
  echo "recipe $recipe"
  local name
  for name in $(printf '%s\n' "${!pins[@]}" | LC_ALL=C sort); do echo "$name=${pins[$name]}"; done
  echo "$tflite_tgz $tflite_dll_sha $tflite_lib_sha"
  [ -z "${mingw_uia:-}" ] || echo "$mingw_uia $mingw_uia_sha"
}
cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/plumbline"
key=$( { pin_lines; cat "$toolchain"; } | sha256sum | cut -c1-16)
dest="$cache_root/windows-$key"
if [ "${1:-}" = --print-dir ]; then echo "$dest"; exit 0; fi

say() { echo "windows-setup: $*"; }
die() { echo "windows-setup: $*" >&2; exit 1; }

# --- Host packages -------------------------------------------------------------------------
packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools cmake ninja-build
          wine wine64 dpkg-dev xz-utils bzip2 python3 qt6-base-dev qt6-base-dev-tools)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
if ((${#missing[@]})); then
  say "installing ${missing[*]}"
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}"
fi

# Only checks from here on when the cache exists.
check_cache() {
  local f
  local f files=(lib/cmake/Qt6/Qt6Config.cmake bin/Qt6Widgets.dll plugins/platforms/qwindows.dll
           lib/libopencv_core$opencv_abi.dll.a bin/libopencv_videoio$opencv_abi.dll lib/libzlibstatic.a
           lib/libzip.dll.a bin/libcurl.dll lib/libgtest.a tflite/bin/tensorflowlite_c.dll
           tflite/lib/tensorflowlite_c.dll.lib .complete)
  # Qt 6.7 on has the Vista style and the Windows 11 one in one plugin.
  if [ "$toolkit" = qt6.4 ]; then
    files+=(plugins/styles/qwindowsvistastyle.dll)
  else
    files+=(plugins/styles/qmodernwindowsstyle.dll host/bin/qtpaths host/libexec/moc host/libexec/rcc
            host/libexec/uic)
  fi
  for f in "${files[@]}"; do
    [ -e "$dest/$f" ] || return 1
  done
}
if [ -d "$dest" ]; then
  check_cache || die "$dest is incomplete: remove it and run again"
  say "cache present: $dest"
  exit 0
fi

jobs=$(nproc); ((jobs <= 12)) || jobs=12
jobs=${PLUMBLINE_JOBS:-$jobs}  # fewer on a shared machine
stage="$dest.partial"   # kept across interrupted runs; steps are stamped
# Each package is configured for its final folder, $dest, and installed with DESTDIR: its files
# land in $staged until the whole cache moves into place. Packages that use an earlier one find
# it in $staged.
destdir="$stage/root"
staged="$destdir$dest"
mkdir -p "$stage/src" "$stage/build" "$staged" "$cache_root/sources"
start=$SECONDS

# --- Sources -------------------------------------------------------------------------------
apt_source=(apt-get)
if [ "$toolkit" = qt6.4 ]; then
deb_src=/etc/apt/sources.list.d/plumbline-deb-src.sources
if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources; then
  say "adding a deb-src entry for bookworm ($deb_src)"
  # The same archives as the binary entries.
  sed -n 's/^Types: deb$/Types: deb-src/p;/^\(URIs\|Suites\|Components\|Signed-By\):/p;/^$/p' \
    /etc/apt/sources.list.d/debian.sources | "${sudo[@]}" tee "$deb_src" >/dev/null
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
fi
else
  # An apt of its own: Debian 13's and 12's deb-src entries (libzip and libpng stay Debian 12's),
  # its own lists and archive folders, the host's keyring of Debian's archive keys (which has
  # Debian 13's keys). The host's apt sources stay as they are.
  apt_dir="$cache_root/apt-$suite"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/sources.list.d" \
           "$apt_dir/preferences.d"
  printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' \
    'Suites: trixie trixie-updates bookworm bookworm-updates' 'Components: main' \
    'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' '' \
    'Types: deb-src' 'URIs: http://deb.debian.org/debian-security' \
    'Suites: trixie-security bookworm-security' 'Components: main' \
    'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' \
    >"$apt_dir/sources.list.d/debian-src.sources"
  apt_source=(apt-get -o Dir::Etc::sourcelist=/dev/null -o Dir::Etc::sourceparts="$apt_dir/sources.list.d"
              -o Dir::Etc::preferencesparts="$apt_dir/preferences.d" -o Dir::State="$apt_dir"
              -o Dir::State::lists="$apt_dir/lists" -o Dir::State::status=/var/lib/dpkg/status
              -o Dir::Cache="$apt_dir" -o Dir::Cache::archives="$apt_dir/archives"
              -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o APT::Sandbox::User="$(id -un)")
  # A day old at most: the pins are checked against the archive's current index.
  if [ -z "$(find "$apt_dir/lists" -maxdepth 1 -name '*trixie_main_source_Sources*' -mmin -1440)" ]; then
    say "apt-get update (own configuration in $apt_dir)"
    "${apt_source[@]}" update -qq || die "apt-get update failed for $apt_dir"
  fi
fi

# The .dsc of PACKAGE=VERSION from the signed index, for an archive that lacks the file itself:
# the index carries the same fields and the checksums of every other file of the package.
dsc_from_index() { # name version file
  "${apt_source[@]/#apt-get/apt-cache}" showsrc "$1" 2>/dev/null | awk -v v="$2" '
    /^$/ { if (hit) exit; rec = ""; next }
    /^Version: / { hit = ($2 == v) }
    /^Package: / { rec = rec "Source: " $2 "\n"; skip = 1; next }
    /^(Directory|Priority|Section):/ { skip = 1; next }
    /^ [0-9a-f]+ [0-9]+ [^ ]+\.dsc$/ { next }  # the index lists the .dsc itself
    /^[A-Za-z]/ { skip = 0 }
    !skip { rec = rec $0 "\n" }
    END { if (hit) printf "%s", rec }' >"$3.tmp"
  grep -q '^Checksums-Sha256:' "$3.tmp" && mv "$3.tmp" "$3"
}

# Unpacks the pinned source package NAME (with Debian's patches) into $stage/src/NAME.
unpack() { # name
  local name=$1 version=${pins[$1]:?no pinned version of $1} dsc
  [ -d "$stage/src/$name" ] && return
  dsc="$cache_root/sources/${name}_${version#*:}.dsc"
  if [ ! -f "$dsc" ]; then
    say "apt-get source $name=$version"
    if ! (cd "$cache_root/sources" && "${apt_source[@]}" source -qq --download-only "$name=$version"); then
      # All but the .dsc fetched: the index's record stands in for it.
      [ "$toolkit" != qt6.4 ] && dsc_from_index "$name" "$version" "$dsc" \
        && say "no $(basename "$dsc") in the archive: taken from the signed index" \
        || die "could not fetch $name=$version (if Debian has moved on, update the pinned version)"
    fi
  fi
  rm -rf "$stage/src/$name.tmp"
  # dpkg-source checks the files against the .dsc; apt checked the .dsc against the signed index.
  dpkg-source -x "$dsc" "$stage/src/$name.tmp" >"$stage/src/$name.log" 2>&1 \
    || { cat "$stage/src/$name.log" >&2; die "could not unpack $dsc"; }
  mv "$stage/src/$name.tmp" "$stage/src/$name"
}

# The packages built so far, for those that link them; others get no search path that some
# would write into their installed files.
find_staged=(-DPLUMBLINE_WINDOWS_DEPS="$staged" -DCMAKE_PREFIX_PATH="$staged")
cmake_cross() { # build-dir source-dir cmake-args...
  local build=$1 src=$2; shift 2
  cmake -S "$src" -B "$build" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dest" "$@" \
    >"$build.configure.log" 2>&1 || { tail -30 "$build.configure.log" >&2; die "configure failed: $build"; }
  cmake --build "$build" -j "$jobs" >"$build.build.log" 2>&1 \
    || { grep -m20 -B2 -A5 'error' "$build.build.log" >&2; die "build failed: $build"; }
  DESTDIR="$destdir" cmake --install "$build" >/dev/null
}

# Runs step NAME once: a stamp in the scratch folder marks it done.
step() { # name function
  local stamp="$stage/.done-$1" t0=$SECONDS
  [ -f "$stamp" ] && return
  say "building $1"
  rm -rf "$stage/build/$1"
  "$2"
  touch "$stamp"
  say "built $1 in $((SECONDS - t0)) s"
}

# The MinGW-w64 tarball of the UI Automation headers, through the same apt configuration: apt
# checks it against the signed index; the pinned SHA-256 holds it to the key.
fetch_mingw_uia() {
  local tarball="$cache_root/sources/$mingw_uia" log=''
  if [ ! -f "$tarball" ]; then
    say "apt-get source mingw-w64=$mingw_uia_version (its upstream tarball)"
    # The archive here lacks the .dsc and Debian's tarball, so apt fails after fetching the
    # upstream one: its words matter only when that is missing too.
    log=$(cd "$cache_root/sources" && "${apt_source[@]}" source -qq --download-only "mingw-w64=$mingw_uia_version" 2>&1) || true
  fi
  echo "$mingw_uia_sha  $tarball" | sha256sum --quiet -c 2>/dev/null \
    || die "could not fetch $mingw_uia with SHA-256 $mingw_uia_sha${log:+:$'\n'$log}"
}

# --- Qt ------------------------------------------------------------------------------------
# Qt 6.8's host tools (moc, rcc, uic, and the rest a cross build asks of QT_HOST_PATH), built for
# this machine from the same source: Qt Core and the tools only.
build_qt_host() {
  unpack qt6-base
  local build="$stage/build/qt-host"
  cmake -S "$stage/src/qt6-base" -B "$build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$dest/host" -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DQT_BUILD_BENCHMARKS=OFF -DFEATURE_gui=OFF -DFEATURE_widgets=OFF -DFEATURE_sql=OFF \
    -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_xml=OFF -DFEATURE_testlib=OFF -DFEATURE_glib=OFF -DFEATURE_icu=OFF -DFEATURE_zstd=OFF \
    -DFEATURE_journald=OFF -DFEATURE_libudev=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_zlib=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF \
    >"$build.configure.log" 2>&1 || { tail -30 "$build.configure.log" >&2; die "configure failed: $build"; }
  cmake --build "$build" -j "$jobs" >"$build.build.log" 2>&1 \
    || { grep -m20 -B2 -A5 'error' "$build.build.log" >&2; die "build failed: $build"; }
  DESTDIR="$destdir" cmake --install "$build" >/dev/null
}

build_qt() {
  unpack qt6-base
  local host=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
  # Qt 6.8 builds with -fstack-clash-protection, with which Debian 12's MinGW GCC 12.2 crashes
  # on some of Qt's files (internal compiler error in i386_pe_seh_unwind_emit), and with
  # -fstack-protector-strong, whose __stack_chk_fail MinGW-w64 10 has only in GCC's libssp,
  # which Qt does not link: both off, as in Qt 6.4. Qt 6.8's UI Automation code (accessibility)
  # takes its interfaces from <uiautomation.h>, of which MinGW-w64 10 has a stub (no
  # ITextRangeProvider, UiaPoint, TextUnit; a parameter named "new"): MinGW-w64 12's UI Automation
  # headers go first on Qt's include path instead.
  if [ "$toolkit" != qt6.4 ]; then
    local uia="$stage/src/mingw-uia"
    if [ ! -d "$uia" ]; then
      fetch_mingw_uia
      mkdir -p "$uia.tmp"
      tar -xjf "$cache_root/sources/$mingw_uia" -C "$uia.tmp" --strip-components=3 --wildcards \
        '*/mingw-w64-headers/include/uiautomation.h' '*/mingw-w64-headers/include/uiautomationcore.h' \
        '*/mingw-w64-headers/include/uiautomationcoreapi.h' '*/mingw-w64-headers/include/uiautomationclient.h'
      mv "$uia.tmp" "$uia"
    fi
    host=(-DQT_HOST_PATH="$staged/host" -DQT_HOST_PATH_CMAKE_DIR="$staged/host/lib/cmake"
          -DFEATURE_stack_clash_protection=OFF -DFEATURE_stack_protector=OFF
          -DCMAKE_CXX_FLAGS="-isystem $uia")
  fi
  # Debian's tarball lacks src/3rdparty/wintab: no tablet events. OpenGL stays on, the Windows
  # platform plugin does not compile without it.
  cmake_cross "$stage/build/qt" "$stage/src/qt6-base" \
    "${host[@]}" -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF
  # Qt's installed files name the host tools where they were built: name their final folder.
  if [ "$toolkit" != qt6.4 ]; then
    grep -rlIF "$staged/host" "$staged" | grep -v "^$staged/host/" | xargs -r sed -i "s|$staged/host|$dest/host|g"
  fi
}

# --- zlib and libpng, static: OpenCV's image codecs and curl link them in --------------------
zlib_args=(-DZLIB_INCLUDE_DIR="$staged/include" -DZLIB_LIBRARY="$staged/lib/libzlibstatic.a")
build_zlib() {
  unpack zlib
  # Debian's tarball lacks win32/zlib1.rc, which the shared library needs: only the static one.
  cmake -S "$stage/src/zlib" -B "$stage/build/zlib" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release >"$stage/build/zlib.configure.log" 2>&1 \
    || { tail -30 "$stage/build/zlib.configure.log" >&2; die "configure failed: zlib"; }
  cmake --build "$stage/build/zlib" --target zlibstatic -j "$jobs" >"$stage/build/zlib.build.log" 2>&1 \
    || { tail -30 "$stage/build/zlib.build.log" >&2; die "build failed: zlib"; }
  mkdir -p "$staged/include" "$staged/lib"
  cp "$stage/src/zlib/zlib.h" "$stage/build/zlib/zconf.h" "$staged/include/"
  cp "$stage/build/zlib/libzlibstatic.a" "$staged/lib/"
}

build_png() {
  unpack libpng1.6
  cmake_cross "$stage/build/png" "$stage/src/libpng1.6" "${find_staged[@]}" "${zlib_args[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_FRAMEWORK=OFF -DSKIP_INSTALL_PROGRAMS=ON
  # Its CMake package is for linking it statically elsewhere, names zlib where it is built, and
  # nothing uses it: OpenCV is given the library itself.
  rm -r "$staged/lib/libpng"
}

# --- OpenCV: the four modules the program uses, cameras through DirectShow ----------------------
build_opencv() {
  unpack opencv
  # Debian's tarball has no 3rdparty/ folder: zlib and libpng come from above, and QR decoding
  # (quirc) and flatbuffers (whose licence 4.10 installs) are off.
  cmake_cross "$stage/build/opencv" "$stage/src/opencv" "${find_staged[@]}" "${zlib_args[@]}" \
    -DPNG_PNG_INCLUDE_DIR="$staged/include" -DPNG_LIBRARY="$staged/lib/libpng16.a" \
    -DBUILD_LIST=core,imgproc,imgcodecs,videoio -DBUILD_SHARED_LIBS=ON \
    -DBUILD_ZLIB=OFF -DBUILD_PNG=OFF -DWITH_QUIRC=OFF -DWITH_DSHOW=ON -DWITH_MSMF=OFF \
    -DWITH_FFMPEG=OFF -DWITH_IPP=OFF -DWITH_OPENCL=OFF -DWITH_JPEG=OFF -DWITH_TIFF=OFF -DWITH_WEBP=OFF \
    -DWITH_OPENJPEG=OFF -DWITH_JASPER=OFF -DWITH_OPENEXR=OFF -DWITH_IMGCODEC_HDR=OFF -DWITH_IMGCODEC_SUNRASTER=OFF \
    -DWITH_IMGCODEC_PXM=OFF -DWITH_IMGCODEC_PFM=OFF -DWITH_PROTOBUF=OFF -DWITH_ADE=OFF -DWITH_EIGEN=OFF \
    -DWITH_LAPACK=OFF -DWITH_FLATBUFFERS=OFF -DWITH_ITT=OFF -DWITH_GSTREAMER=OFF -DWITH_OBSENSOR=OFF -DWITH_VTK=OFF -DWITH_GTK=OFF \
    -DWITH_QT=OFF -DWITH_WIN32UI=OFF -DWITH_DIRECTX=OFF -DWITH_OPENCLAMDFFT=OFF -DWITH_OPENCLAMDBLAS=OFF \
    -DWITH_VA=OFF -DWITH_VA_INTEL=OFF -DWITH_1394=OFF -DWITH_V4L=OFF -DWITH_TBB=OFF -DWITH_OPENMP=OFF \
    -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_opencv_apps=OFF -DBUILD_JAVA=OFF \
    -DBUILD_opencv_python3=OFF -DBUILD_opencv_python2=OFF -DENABLE_PRECOMPILED_HEADERS=OFF \
    -DOPENCV_GENERATE_PKGCONFIG=OFF -DINSTALL_C_EXAMPLES=OFF -DINSTALL_PYTHON_EXAMPLES=OFF
}

# --- libzip and curl -----------------------------------------------------------------------------
build_libzip() {
  unpack libzip
  cmake_cross "$stage/build/libzip" "$stage/src/libzip" "${find_staged[@]}" "${zlib_args[@]}" -DBUILD_SHARED_LIBS=ON \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}

build_curl() {
  unpack curl
  # Schannel: Windows' own TLS, certificates checked against the Windows store.
  cmake_cross "$stage/build/curl" "$stage/src/curl" "${find_staged[@]}" "${zlib_args[@]}" -DBUILD_SHARED_LIBS=ON \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DCURL_DISABLE_LDAP=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
  # The program finds curl through its CMake package. The pkg-config file and curl-config give
  # the flags for a static link, which this DLL-only build cannot serve, naming zlib where it
  # is built.
  rm "$staged/lib/pkgconfig/libcurl.pc" "$staged/bin/curl-config"
}

build_gtest() {
  unpack googletest
  cmake_cross "$stage/build/gtest" "$stage/src/googletest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# --- TensorFlow Lite: the Windows DLL and its import library from the pinned npm tarball ------
build_tflite() {
  "$root/scripts/fetch_models.sh" >/dev/null
  local tgz="$root/third_party/cache/$tflite_tgz" dir="$staged/tflite"
  mkdir -p "$dir/bin" "$dir/lib"
  tar -xzf "$tgz" -C "$dir" --strip-components=2 package/cc_deps/include
  tar -xzf "$tgz" -C "$dir/bin" --strip-components=3 package/cc_deps/windows_amd64/tensorflowlite_c.dll
  tar -xzf "$tgz" -C "$dir/lib" --strip-components=3 package/cc_deps/windows_amd64/tensorflowlite_c.dll.if.lib
  mv "$dir/lib/tensorflowlite_c.dll.if.lib" "$dir/lib/tensorflowlite_c.dll.lib"
  echo "$tflite_dll_sha  $dir/bin/tensorflowlite_c.dll" | sha256sum --quiet -c \
    || die "tensorflowlite_c.dll does not match its pinned SHA-256"
  echo "$tflite_lib_sha  $dir/lib/tensorflowlite_c.dll.lib" | sha256sum --quiet -c \
    || die "tensorflowlite_c.dll.lib does not match its pinned SHA-256"
}

# nlohmann/json is header-only: the host's copy, with its CMake package, in the cache so the
# cross build never looks into the host's include folder.
build_json() {
  mkdir -p "$staged/include" "$staged/share/cmake"
  cp -r /usr/include/nlohmann "$staged/include/"
  cp -r /usr/share/cmake/nlohmann_json "$staged/share/cmake/"
}

[ "$toolkit" = qt6.4 ] || step qt-host build_qt_host
step qt build_qt
step zlib build_zlib
step png build_png
step opencv build_opencv
step libzip build_libzip
step curl build_curl
step gtest build_gtest
step tflite build_tflite
step json build_json

# The packages' text files (CMake packages, pkg-config files) name the final folder only: a
# path into the scratch folder would break once it is gone.
leaks=$(grep -rlIF "$destdir" "$staged" || true)
[ -z "$leaks" ] || die "files that name the scratch folder $destdir:"$'\n'"$leaks"
pin_lines >"$staged/.complete"
mv "$staged" "$dest"
rm -rf "$stage"
check_cache || die "$dest is incomplete after the build"
say "built $dest in $((SECONDS - start)) s ($(du -sh "$dest" | cut -f1))"

exit 0
}
