#!/usr/bin/env bash
# The template Wine prefix that the Windows tests copy: `wineboot --init` once, instead of once
# for each test (about 20 s each). Sourced by wine_lib.sh (WINE_TEMPLATE set); run as a
# program, it makes the template afresh: BUILD_DIR/wine-template, or the folder given.
#
# A flock on WINE_TEMPLATE.lock keeps tests that start together from making it twice, and a
# copy from reading a template being made.

# wine_template_make [--fresh]: makes WINE_TEMPLATE unless it is there (--fresh: in any case).
wine_template_make() {
  local lock new="$WINE_TEMPLATE.new"
  mkdir -p "$(dirname "$WINE_TEMPLATE")"
  exec {lock}>"$WINE_TEMPLATE.lock"
  flock -x "$lock"
  [ "${1:-}" != --fresh ] || rm -rf "$WINE_TEMPLATE"
  if [ ! -f "$WINE_TEMPLATE/.complete" ]; then
    rm -rf "$WINE_TEMPLATE" "$new"
    # Without a display, as a prefix is the same whichever screen a test later gives it; the
    # server's end (-w) means the registry is written out.
    if ! (unset DISPLAY; export WINEPREFIX="$new"
          wineboot --init >"$WINE_TEMPLATE.log" 2>&1 && wineserver -w); then
      cat "$WINE_TEMPLATE.log" >&2
      echo "wineboot failed for the template prefix $new" >&2
      exec {lock}>&-
      return 1
    fi
    # The name of the server's folder under /tmp: each copy is to get a folder of its own.
    rm -f "$new/wineserver"
    touch "$new/.complete"
    mv "$new" "$WINE_TEMPLATE"
  fi
  exec {lock}>&-
}

# wine_template_copy PREFIX: PREFIX as a copy of the template, made first when missing.
wine_template_copy() {
  local lock status=0
  [ -f "$WINE_TEMPLATE/.complete" ] || wine_template_make || return 1
  exec {lock}>"$WINE_TEMPLATE.lock"
  flock -s "$lock"
  if [ -f "$WINE_TEMPLATE/.complete" ]; then
    cp -a --reflink=auto "$WINE_TEMPLATE" "$1" && rm -f "$1/.complete" || status=$?
  else
    status=1
  fi
  exec {lock}>&-
  return $status
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  WINE_TEMPLATE=${1:-${PLUMBLINE_WINE_TEMPLATE:-${BUILD_DIR:-$root/build-windows}/wine-template}}
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  start=$SECONDS
  wine_template_make --fresh
  echo "template prefix $WINE_TEMPLATE made in $((SECONDS - start)) s"
fi
