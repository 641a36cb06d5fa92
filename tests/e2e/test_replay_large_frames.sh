#!/usr/bin/env bash
# Frames with a side of 32767 pixels or more, which OpenCV's warps cannot take whole: the
# program reads them (nobody in them, so it stays calibrating) for a few seconds without a
# crash, and Quit ends it with status 0.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/gui_lib.sh"
start_x --wm --tray

# Flat grey PNGs of the given sizes, written without an image library.
python3 - "$E2E_TMP" <<'PY'
import os, struct, sys, zlib
def png(path, w, h):
    rows = b"".join(b"\0" + b"\x80" * (3 * w) for _ in range(h))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
for w, h in [(32768, 4), (4, 32768), (32767, 10)]:
    png(os.path.join(sys.argv[1], f"{w}x{h}.png"), w, h)
PY
printf '32768x4.png\n4x32768.png\n32767x10.png\n' >"$E2E_TMP/large.txt"

"$BUILD_DIR/plumbline-replay" "$E2E_TMP/large.txt" >"$E2E_TMP/app.out" 2>"$E2E_TMP/app.err" &
APP=$!
E2E_PIDS+=($APP)
wait_for 30 tray_icon_centre || { cat "$E2E_TMP/app.err" >&2; fail "no tray icon"; }
# At 15 samples a second, each of the three frames many times over.
sleep 3
! grep -q "Plumbline crashed" "$E2E_TMP/app.err" || { cat "$E2E_TMP/app.err" >&2; fail "the program crashed"; }
tray_is $GREY || fail "the tray icon is not grey: with nobody in view the program stays calibrating"
quit_through_menu
[ ! -s "$E2E_TMP/app.err" ] || { cat "$E2E_TMP/app.err" >&2; fail "the program wrote to standard error"; }
echo "ok"
