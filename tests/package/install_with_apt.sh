#!/usr/bin/env bash
# Installs a Debian package with apt (through sudo unless root), then starts the installed
# program on a virtual screen: without a webcam it shows the camera's message in the
# "Plumbline" box and ends with status 1. Meant for a fresh root of the package's release:
#   scripts/test-in-root.sh trixie -- tests/package/install_with_apt.sh dist/plumbline_0.1.0~deb13_amd64.deb
# A screenshot of the box goes beside the package, as <package>.png.
source "$(dirname "$0")/../e2e/lib.sh"
[ $# -eq 1 ] && [ -f "$1" ] || fail "usage: $0 PACKAGE.deb"
deb=$(realpath "$1")
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$deb" \
  || fail "apt could not install $(basename "$deb")"
dpkg-query -W -f='installed: ${Package} ${Version}\n' plumbline
[ ! -e /dev/video0 ] || fail "a webcam is attached; this check needs none"

start_x
/usr/bin/plumbline >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr" &
expect_no_webcam_box $! "$E2E_TMP/stderr" "${deb%.deb}.png"
echo "ok: the installed program shows the webcam box"
