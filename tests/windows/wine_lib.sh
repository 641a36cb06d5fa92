# Helpers for the Windows tests under Wine: the whole-process helpers of tests/e2e/lib.sh plus a
# Wine prefix of the test's own, whose wine server is ended (only that one) on exit.
# Usage: source this file with BUILD_DIR set to the Windows build (default build-windows/).
WINE_TESTS_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$WINE_TESTS_ROOT/tests/e2e/lib.sh"
BUILD_DIR=${BUILD_DIR:-$WINE_TESTS_ROOT/build-windows}
DIST_DIR="$BUILD_DIR/dist/Plumbline"
[ -d "$DIST_DIR" ] || fail "no Windows build in $BUILD_DIR: run scripts/windows/build.sh"

# The Windows executables: the program in its deployed folder, the tools beside it or in the
# build tree.
win_exe() {
  local name=$1 candidate
  for candidate in "$DIST_DIR/$name" "$BUILD_DIR/$name" "$BUILD_DIR/tests/windows/$name"; do
    [ -e "$candidate" ] && { echo "$candidate"; return 0; }
  done
  fail "no $name in $BUILD_DIR (scripts/windows/build.sh makes it)"
}

export WINEPREFIX="$E2E_TMP/wineprefix"
export WINEDEBUG=${WINEDEBUG:--all}
# No offer to install Mono or Gecko, no menu entries written into the real home folder.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine sets the Windows folders from the prefix; the host's values would only mislead.
unset LOCALAPPDATA

# The template prefix: wineboot once per run (the CTest fixture windows_wine_template makes it
# afresh), copied by each test. A test run by hand makes it when it is missing.
WINE_TEMPLATE=${PLUMBLINE_WINE_TEMPLATE:-$BUILD_DIR/wine-template}
source "$WINE_TESTS_ROOT/tests/windows/wine_template.sh"

# The prefix's own wine server, kept for the whole test (persistent: it does not end when the
# last program does, so the next program starts warm); its pid is WINE_SERVER.
WINE_SERVER=
# A command that the server and Wine's own processes are started through (a test that drops
# capabilities for its programs drops them for these too: the server does some of their file
# operations).
WINE_LAUNCH=()
# True when the server answers on its socket (it works in its socket's folder).
wine_server_answers() {
  python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).connect(sys.argv[1])' "/proc/$WINE_SERVER/cwd/socket"
}
start_wine_server() {
  "${WINE_LAUNCH[@]}" wineserver -f -p >>"$E2E_TMP/wineserver.log" 2>&1 &
  WINE_SERVER=$!
  wait_for --alive "$WINE_SERVER" --log "$E2E_TMP/wineserver.log" 10 wine_server_answers \
    || fail "the wine server of $WINEPREFIX did not start"
}
# Ends the prefix's server (and with it every program of the prefix), only this prefix's.
stop_wine_server() {
  [ -n "$WINE_SERVER" ] || return 0
  if job_running "$WINE_SERVER"; then
    wineserver -k 2>/dev/null || true
    wait_for 20 job_ended "$WINE_SERVER" || end_job "$WINE_SERVER" KILL
  fi
  wait "$WINE_SERVER" 2>/dev/null || true
  WINE_SERVER=
}
# A new server for the prefix: programs started from now on read the registry afresh (DPI).
restart_wine_server() { stop_wine_server; start_wine_server; }

# Wine's own processes, which stay while the server does.
WINE_SYSTEM_PROCESSES='services.exe winedevice.exe plugplay.exe svchost.exe rpcss.exe explorer.exe conhost.exe win-probe.exe'
# True when no program runs in the prefix but Wine's own (and the probe that asks).
wine_programs_ended() {
  local listing
  listing=$(wine "$(win_exe win-probe.exe)" processes 2>/dev/null | tr -d '\r') || return 1
  { echo "--- $(date +%T.%N)"; echo "$listing"; } >>"$E2E_TMP/processes.log"
  ! awk -v names="$WINE_SYSTEM_PROCESSES" '
      BEGIN { n = split(tolower(names), s, " "); for (i = 1; i <= n; ++i) known[s[i]] = 1 }
      { name = tolower($0); sub(/^[0-9]+ /, "", name) }
      !(name in known) { print; found = 1 }
      END { exit !found }' <<<"$listing"
}

wine_cleanup() {
  stop_wine_server
  e2e_cleanup
}
trap wine_cleanup EXIT

# A host path as Wine's programs see it (drive Z: is the host's root).
winpath() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }

# The test's prefix, a copy of the template, and its server; run before the first Windows program.
# Wine's own processes (services, the desktop) start with the first program and stay with the
# server: started here, they are no descendants of a program a test traces or waits for.
start_wine() {
  wine_template_copy "$WINEPREFIX" || fail "could not copy the Wine prefix template $WINE_TEMPLATE"
  start_wine_server
  "${WINE_LAUNCH[@]}" wine "$(win_exe win-probe.exe)" processes >"$E2E_TMP/wine-processes.txt" 2>&1 \
    || { cat "$E2E_TMP/wine-processes.txt" >&2; fail "no Windows program runs in $WINEPREFIX"; }
}
