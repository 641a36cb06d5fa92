#!/usr/bin/env bash
# Runs the README's test command (or another command of this tree) on a fresh Debian root of
# the named release: scripts/test-in-root.sh bookworm|trixie [-- command args...]
#
# The root is bootstrapped once with debootstrap, with the packages scripts/setup.sh lists
# already installed, and kept as a tarball in the per-machine cache; each run unpacks a fresh
# copy, puts this tree's files in (tracked and untracked, without ignored ones such as build/,
# models/ and third_party/), and runs the command there as a normal user who may use sudo.
# The root gets a mount and a pid namespace of its own, with its own /proc, a tmpfs /dev with
# the few nodes the tests need, devpts and /dev/shm: nothing of the host is bind-mounted, and
# everything mounted and started ends with the namespace. The network is the host's, so apt and
# npm work; the host's resolv.conf and local certificate authorities are copied in.
# This tree's dist/ is copied in, and what the command leaves in dist/ is copied back.
# Needs root. Set PLUMBLINE_KEEP_ROOT=1 to keep the unpacked root (its path is printed).
set -euo pipefail
root_of_tree=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

release=${1:-}
case "$release" in
  bookworm|trixie) shift ;;
  *) echo "usage: $0 bookworm|trixie [-- command args...]" >&2; exit 2 ;;
esac
[ "${1:-}" = "--" ] && shift
command=("$@")
((${#command[@]})) || command=(scripts/test.sh)
[ "$(id -u)" -eq 0 ] || { echo "test-in-root: needs root (debootstrap, mounts, pivot_root)" >&2; exit 2; }

mirror=${PLUMBLINE_MIRROR:-http://deb.debian.org/debian}
recipe=3  # bump when the way the root is made changes
packages=$(bash -c 'source <(sed -n "/^packages=(/,/^)/p" "$1"); echo "${packages[*]}"' _ "$root_of_tree/scripts/setup.sh")
packages+=" npm sudo"
key=$(printf '%s\n' "$recipe" "$release" "$mirror" "$packages" | sha256sum | cut -c1-12)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/plumbline/roots
tarball="$cache/$release-$key.tar.zst"

for tool in debootstrap zstd; do
  command -v "$tool" >/dev/null || {
    echo "test-in-root: installing $tool"
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "$tool" >/dev/null
  }
done

work=$(mktemp -d "${TMPDIR:-/var/tmp}/plumbline-root.XXXXXX")
cleanup() {
  if [ "${PLUMBLINE_KEEP_ROOT:-}" = 1 ]; then echo "test-in-root: root kept at $work/root"; else rm -rf "$work"; fi
}
trap cleanup EXIT
r="$work/root"

# The namespace's own /dev, /proc and /dev/shm, then the given command with $r as its root.
in_root() { # command...
  unshare --mount --propagation private --pid --fork --kill-child bash -euo pipefail -c '
    r=$1; shift
    # The root as a mount of its own, for pivot_root: unlike a chroot, it lets the tests make
    # user namespaces of their own.
    mount --bind "$r" "$r"
    mount -t proc proc "$r/proc"
    mount -t tmpfs -o mode=755,size=1m,nosuid dev "$r/dev"
    for n in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
      IFS=: read -r name major minor <<<"$n"
      mknod -m 666 "$r/dev/$name" c "$major" "$minor"
    done
    mkdir "$r/dev/pts" "$r/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=666,mode=620 devpts "$r/dev/pts"
    ln -s pts/ptmx "$r/dev/ptmx"
    mount -t tmpfs -o mode=1777,nosuid,nodev shm "$r/dev/shm"
    ln -s /proc/self/fd "$r/dev/fd"
    ln -s /proc/self/fd/0 "$r/dev/stdin"; ln -s /proc/self/fd/1 "$r/dev/stdout"; ln -s /proc/self/fd/2 "$r/dev/stderr"
    cd "$r"
    mkdir -p .host
    pivot_root . .host
    umount -l /.host
    rmdir /.host
    # Not exec: this shell stays the first process there, and reaps the orphans.
    "$@"' _ "$r" "$@"
}

if [ ! -f "$tarball" ]; then
  echo "test-in-root: bootstrapping $release into $tarball"
  started=$SECONDS
  mkdir "$r"
  # debootstrap mounts /proc and /sys in the root while it works: in a namespace of its own
  # those mounts cannot outlive it.
  unshare --mount --propagation private debootstrap --variant=minbase --include=ca-certificates \
    "$release" "$r" "$mirror" >"$work/debootstrap.log" 2>&1 \
    || { tail -n 30 "$work/debootstrap.log" >&2; exit 1; }
  cat >"$r/etc/apt/sources.list" <<EOF
deb $mirror $release main
deb $mirror $release-updates main
deb http://deb.debian.org/debian-security $release-security main
EOF
  cp -L /etc/resolv.conf "$r/etc/resolv.conf"
  # shellcheck disable=SC2086  # the package list is split on purpose
  in_root /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive bash -euc '
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "$@" >/dev/null
    apt-get clean
    rm -rf /var/lib/apt/lists/*
    useradd --create-home --shell /bin/bash --user-group tester
    echo "tester ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/tester
    chmod 440 /etc/sudoers.d/tester' _ $packages
  mkdir -p "$cache"
  tar -C "$r" --numeric-owner -I 'zstd -T0 -9' -cf "$tarball.tmp" .
  mv "$tarball.tmp" "$tarball"
  rm -rf "$r"
  echo "test-in-root: root built in $((SECONDS - started)) s, $(du -h "$tarball" | cut -f1)"
fi

started=$SECONDS
mkdir "$r"
tar -C "$r" --numeric-owner -I zstd -xf "$tarball"
cp -L /etc/resolv.conf "$r/etc/resolv.conf"
# The host name is the host's (sudo looks it up).
printf '127.0.1.1\t%s\n' "$(hostname)" >>"$r/etc/hosts"
# A machine behind a TLS-inspecting proxy trusts its authority; so does the root.
if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
  cp /usr/local/share/ca-certificates/*.crt "$r/usr/local/share/ca-certificates/"
  in_root update-ca-certificates >/dev/null 2>&1
fi
tree=/home/tester/plumbline
mkdir "$r$tree"
(cd "$root_of_tree" && git ls-files -z --cached --others --exclude-standard \
  | xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' _ \
  | tar --null -T - -cf -) | tar -C "$r$tree" -xf -
# Packages made on another run (scripts/package.sh puts them in dist/) come along, to be installed.
[ ! -d "$root_of_tree/dist" ] || cp -r "$root_of_tree/dist" "$r$tree/"
in_root chown -R tester:tester "$tree"
echo "test-in-root: $release root ready in $((SECONDS - started)) s; running ${command[*]}"

# What a machine behind a proxy sets for its tools holds inside too.
passed=()
for v in http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY NODE_EXTRA_CA_CERTS SSL_CERT_FILE SSL_CERT_DIR; do
  [ -n "${!v:-}" ] && passed+=("$v=${!v}")
done
started=$SECONDS
status=0
in_root /usr/sbin/runuser -u tester -- /usr/bin/env -i HOME=/home/tester USER=tester LOGNAME=tester \
  PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 TERM=dumb "${passed[@]}" \
  bash -c 'cd "$0" && exec "$@"' "$tree" "${command[@]}" || status=$?
echo "test-in-root: ${command[*]} on $release ended with status $status after $((SECONDS - started)) s"
# What the command put in dist/ (packages, screenshots) comes back into this tree's dist/.
if [ -d "$r$tree/dist" ]; then
  mkdir -p "$root_of_tree/dist"
  cp -r "$r$tree/dist/." "$root_of_tree/dist/"
fi
exit $status
