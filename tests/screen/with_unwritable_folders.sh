#!/usr/bin/env bash
# Runs the test executable $1 (further arguments passed on) in a mount namespace of its own,
# with three folders under $PLUMBLINE_UNWRITABLE, each holding Plumbline/settings.json:
#   full      a 64 KiB tmpfs filled up by the file "filler"
#   readonly  a folder whose Plumbline folder has no write permission
#   rofs      a read-only bind mount
# The executable runs without capabilities, so that permissions bind it as they bind a user.
# Exit status 77 (skipped) where no mount namespace can be had.
set -euo pipefail
exe=$1; shift
if [ "${UNWRITABLE_INSIDE:-}" != 1 ]; then
  root=$(mktemp -d /tmp/plumbline-unwritable.XXXXXX)
  trap 'chmod -R u+w "$root" 2>/dev/null; rm -rf "$root"' EXIT
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(--map-root-user)
  unshare --mount --propagation private "${as_root[@]}" true 2>/dev/null || { echo "no mount namespace here"; exit 77; }
  status=0
  UNWRITABLE_INSIDE=1 PLUMBLINE_UNWRITABLE=$root unshare --mount --propagation private "${as_root[@]}" \
    bash "$0" "$exe" "$@" || status=$?
  exit $status
fi

root=$PLUMBLINE_UNWRITABLE
settings='{"deviation_threshold_degrees": 15}'
mkdir -p "$root/full" "$root/readonly/Plumbline" "$root/rofs/Plumbline"
mount -t tmpfs -o size=64k tmpfs "$root/full"
mkdir "$root/full/Plumbline"
for folder in full readonly rofs; do printf '%s' "$settings" >"$root/$folder/Plumbline/settings.json"; done
dd if=/dev/zero of="$root/full/filler" bs=4k 2>/dev/null || true
chmod a-w "$root/readonly/Plumbline"
mount --bind "$root/rofs" "$root/rofs"
mount -o remount,bind,ro "$root/rofs"
exec setpriv --inh-caps=-all --bounding-set=-all "$exe" "$@"
