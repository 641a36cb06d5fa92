#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 or 13, then fetches the pinned
# TensorFlow Lite runtime and pose models. A second run only checks and returns quickly.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  # build
  g++ cmake ninja-build pkg-config
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev libopencv-videoio-dev
  qt6-base-dev libxcb1-dev libxcb-shape0-dev nlohmann-json3-dev libzip-dev libcurl4-openssl-dev libssl-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev g++-mingw-w64-x86-64
  xvfb xauth xdotool x11-utils x11-apps x11-xserver-utils imagemagick openbox trayer fonts-dejavu-core
  python3 openssl zip unzip ca-certificates strace locales
  clang libclang-rt-dev  # the fuzz targets: clang with libFuzzer and its sanitizers
  weston xwayland qt6-wayland  # a Wayland session with its X display, and Qt's Wayland plugin
  # packages
  dpkg-dev file lintian desktop-file-utils nsis devscripts  # devscripts: hardening-check
)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "setup: installing ${missing[*]}"
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

"$root/scripts/fetch_models.sh"
