#!/usr/bin/env bash
# Saves that fail under Wine, in a full file system (a 64 KiB tmpfs as LOCALAPPDATA\Plumbline)
# and in a folder without write permission: the dashboard's note turns red with the reason while
# saves fail, standard error gives the system's reason once, and the note is back to its own grey
# text after the next save that works. The note's words are the unit tests' to check; here the
# note is read by its colour.
# Runs in a mount namespace of its own, and the program without capabilities, so that
# permissions bind it as they bind a user. Exit status 77 (skipped) where no mount namespace
# can be had.
if [ "${FAILED_SAVE_INSIDE:-}" != 1 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(--map-root-user)
  unshare --mount --propagation private "${as_root[@]}" true 2>/dev/null || { echo "no mount namespace here"; exit 77; }
  FAILED_SAVE_INSIDE=1 exec unshare --mount --propagation private "${as_root[@]}" bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
source "$SOURCE_DIR/tests/e2e/gui_lib.sh"
start_x --wm --tray
WINE_LAUNCH=(setpriv --inh-caps=-all --bounding-set=-all)
start_wine_prefix
probe=$(win_exe win-probe.exe)
folder="$WIN_LOCALAPPDATA/Plumbline"
mkdir -p "$folder"
mount -t tmpfs -o size=64k tmpfs "$folder"
trap 'umount -l "$folder" 2>/dev/null || true; wine_cleanup' EXIT
dd if=/dev/zero of="$folder/filler" bs=4k 2>/dev/null || true
uncapped() { setpriv --inh-caps=-all --bounding-set=-all "$@"; }

uncapped wine "$(win_exe plumbline-replay.exe)" "$(winpath "$SOURCE_DIR/tests/fixtures/astronaut_tilt_seq.txt")" \
  >"$E2E_TMP/app.out" 2>"$E2E_TMP/app.err" &
APP=$!
E2E_PIDS+=($APP)
wait_for 90 tray_icon_centre || { cat "$E2E_TMP/app.err" >&2; fail "no tray icon"; }
dashboard() { wine "$probe" windows 2>/dev/null | tr -d '\r' | awk '/ visible=1 / && / title=Plumbline$/' | head -n1; }
dashboard_shown() { [ -n "$(dashboard)" ]; }
xdotool mousemove $(tray_icon_centre) click 1
wait_for 15 dashboard_shown || fail "a click on the tray icon did not open the dashboard"
sleep 1

# The red pixels of the note, the window's lowest 40 pixels.
note_red() {
  local d; d=$(dashboard)
  read -r DX DY DW DH <<<"$(field "$d" x) $(field "$d" y) $(field "$d" w) $(field "$d" h)"
  convert "$(shot window)" -crop "${DW}x40+$DX+$((DY + DH - 40))" +repage -depth 8 rgb:- |
    python3 -c 'import sys; d = sys.stdin.buffer.read(); print(sum(d[i] - d[i + 1] > 80 and d[i] - d[i + 2] > 80 for i in range(0, len(d), 3)))'
}
note_is_red() { [ "$(note_red)" -gt 10 ]; }
note_is_grey() { [ "$(note_red)" -eq 0 ]; }
# Drags the first slider's handle 30 pixels to the right (+) or left (-).
drag() {
  local d handle
  d=$(dashboard)
  read -r DX DY DW DH <<<"$(field "$d" x) $(field "$d" y) $(field "$d" w) $(field "$d" h)"
  handle=$("$SCREEN_PY" run "$(shot window)" $DX $((DY + DH / 3)) $DW $((DH / 2)) aeaeae 5 14) || fail "no slider handle found"
  set -- $handle
  xdotool mousemove $1 $(($2 + 8)) mousedown 1
  for dx in 5 10 15 20 25 30; do xdotool mousemove $(($1 $sign dx)) $(($2 + 8)); sleep 0.05; done
  xdotool mouseup 1
}
saved() { [ -s "$folder/settings.json" ] && grep -q "\"deviation_threshold_degrees\": $1," "$folder/settings.json"; }
value_saved() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["deviation_threshold_degrees"])' "$folder/settings.json"; }

note_is_grey || fail "the note is red before any save"
# The system's own words for the error codes: Windows's, or Wine's shorter ones.
for case in "full:(There is not enough space on the disk|Disk full)" "readonly:(Access is denied|Access denied)"; do
  how=${case%%:*} reason=${case#*:}
  case $how in
    full) sign=+ ;;
    readonly) chmod a-w "$folder"; sign=- ;;
  esac
  lines=$(wc -l <"$E2E_TMP/app.err")
  drag
  wait_for 10 note_is_red || { cat "$E2E_TMP/app.err" >&2; fail "the note did not turn red ($how)"; }
  tail -n +$((lines + 1)) "$E2E_TMP/app.err" | tr -d '\r' >"$E2E_TMP/new.err"
  grep -Eqx "Could not write .*settings\.json: $reason\.?" "$E2E_TMP/new.err" ||
    { cat -A "$E2E_TMP/new.err" >&2; fail "standard error does not give the system's reason ($how)"; }
  echo "$how: $(cat "$E2E_TMP/new.err")"
  [ "$(wc -l <"$E2E_TMP/new.err")" -eq 1 ] || { cat "$E2E_TMP/new.err" >&2; fail "not one line for one failure ($how)"; }

  case $how in
    full) rm "$folder/filler" ;;
    readonly) chmod u+w "$folder" ;;
  esac
  sign=$([ $sign = + ] && echo - || echo +)
  drag
  wait_for 10 note_is_grey || fail "the note did not come back after a save that worked ($how)"
  wait_for 5 test -s "$folder/settings.json" || fail "no settings file after the save that worked ($how)"
  [ "$how" = full ] || [ "$(value_saved)" != "$before" ] || fail "the settings file was not rewritten ($how)"
  before=$(value_saved)
done
echo "ok"
