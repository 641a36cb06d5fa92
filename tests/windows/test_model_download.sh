#!/usr/bin/env bash
# The model download of the Windows build (curl on Schannel, Windows' own TLS) against the local
# HTTPS test server. The test authority is added to the prefix's Root store the Windows way
# (CertAddEncodedCertificateToStore), after which the download with the system's store succeeds
# and puts the whole body in the per-user models folder between the two console lines.
# Refusals: Wine's Schannel does not check the server's certificate when the caller leaves the
# check to it, as the program does (Windows itself does check it), so a refusal cannot be seen
# through the store here; it is checked with the authority handed to curl as a file, where curl
# has Windows' own chain engine (crypt32) do the check. A self-signed certificate, one for another
# host and a connection reset mid-body are refused then, and nothing is left in the models folder.
source "$(dirname "$0")/lib.sh"
start_x
start_wine_prefix
fetch=$(win_exe model-fetch.exe)
probe=$(win_exe win-probe.exe)
models="$WIN_LOCALAPPDATA/Plumbline/models"
target="$models/pose_landmarker_lite.task"
first_line='Downloading pose detection model (~6MB, one-time)...'

body="$E2E_TMP/body.bin"
head -c 300000 /dev/urandom >"$body"
mkdir "$E2E_TMP/server"
python3 "$SOURCE_DIR/tests/support/https_test_server.py" "$E2E_TMP/server" "$body" --rsa >"$E2E_TMP/server.out" 2>&1 &
E2E_PIDS+=($!)
wait_for 30 grep -qx ready "$E2E_TMP/server.out" || { cat "$E2E_TMP/server.out"; fail "the HTTPS test server did not start"; }
# By name: curl's own host check on Schannel matches names, not addresses.
url() { echo "https://localhost:$(awk -v n="$1" '$1 == n { print $2 }' "$E2E_TMP/server.out")/$2"; }
ca=$(winpath "$(awk '$1 == "ca" { print $2 }' "$E2E_TMP/server.out")")

refused() { # name, port name, path
  local status=0
  wine "$fetch" "$(url "$2" "$3")" "$ca" >"$E2E_TMP/out" 2>"$E2E_TMP/err" || status=$?
  [ "$status" -eq 1 ] || { cat "$E2E_TMP/out" "$E2E_TMP/err"; fail "$1: status $status, expected the download refused"; }
  grep -q "^Could not download the pose model from $(url "$2" "$3"): ." "$E2E_TMP/err" || { cat "$E2E_TMP/err"; fail "$1: no clear report"; }
  printf '%s\r\n' "$first_line" | cmp -s - "$E2E_TMP/out" || { cat -A "$E2E_TMP/out"; fail "$1: standard output differs"; }
  [ -d "$models" ] || fail "$1: the models folder was not made"
  [ -z "$(ls -A "$models")" ] || { ls -la "$models"; fail "$1: something was left in the models folder"; }
  echo "ok: $1 refused: $(tr -d '\r' <"$E2E_TMP/err")"
}
refused "a self-signed certificate" self-signed model
refused "a certificate for another host" wrong-host model
# (A body cut short by a clean TLS close is left out: Wine's Schannel does not see the close, and
# the transfer only ends at the stall limit, half a minute later.)
refused "a connection reset mid-body" good reset

wine "$probe" trust "$ca" || fail "the test authority could not be added to the Root store"
wine "$fetch" "$(url good model)" >"$E2E_TMP/out" 2>"$E2E_TMP/err" || { cat "$E2E_TMP/err"; fail "the download through the Windows store failed"; }
cmp -s "$body" "$target" || fail "the downloaded model differs from the served body"
printf '%s\r\nDone.\r\nC:\\users\\%s\\AppData\\Local\\Plumbline\\models\\pose_landmarker_lite.task\r\n' "$first_line" "$(id -un)" |
  cmp -s - "$E2E_TMP/out" || { cat -A "$E2E_TMP/out"; fail "standard output differs"; }
[ ! -s "$E2E_TMP/err" ] || { cat "$E2E_TMP/err"; fail "the download wrote to standard error"; }
[ "$(ls -A "$models" | tr '\n' ' ')" = "pose_landmarker_lite.task pose_landmarker_lite.task.sha256 " ] ||
  { ls -la "$models"; fail "the models folder holds more than the model and its digest record"; }

# What Wine's Schannel leaves unchecked, said out loud so that a Wine that checks is noticed.
rm "$target"
if wine "$fetch" "$(url self-signed model)" >/dev/null 2>&1; then
  echo "note: under this Wine, Schannel accepts a self-signed certificate when the check is left to it"
else
  echo "note: this Wine's Schannel refuses a self-signed certificate by itself: the refusals can use the store"
fi
echo "ok"
