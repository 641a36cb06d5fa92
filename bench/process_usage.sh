#!/usr/bin/env bash
# What the whole running program costs, each figure beside its goal, in one run:
# - steady CPU of plumbline-replay on three 640 x 480 MJPEG clips at 15 samples a second (a
#   person tracked, the same in bad posture, an empty scene), as a ratio to the floor: the CPU
#   of 15 landmark-model invokes a second, paced as the program runs them, through the
#   program's own model wrapper, timed right before, during and right after each clip;
# - its threads and their names;
# - private (Pss_Anon) and resident memory at minutes 2 and 10 of the person clip; private
#   memory with nobody in view, and over a clip where the person leaves and comes back;
# - the time from the exec of the process to the grey dot on the X screen, split into steps.
# - plumbline itself on the virtual webcam (tests/support/virtual_webcam) at 30 frames a second,
#   YUYV and MJPG: the same CPU ratio, threads and memory, and the age of the frame each reading
#   came from (capture to delivery, from the device's log), median and worst.
# The clips are made from the fixtures with OpenCV's MJPEG writer. The program runs on a
# virtual X screen of the benchmark's own, with a window manager and a tray host.
# Usage: bench/process_usage.sh [--quick] [--profile] [BUILD_DIR]
#   --quick    memory at 30 s and 90 s instead of minutes 2 and 10, shorter CPU windows
#   --profile  afterwards, 15 s of perf samples on each clip: the share of each library
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
quick=0 profile=0
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1; shift ;;
    --profile) profile=1; shift ;;
    *) break ;;
  esac
done
BUILD_DIR=$(cd "${1:-$here/../build}" && pwd)
SOURCE_DIR=$(cd "$here/.." && pwd)
export SOURCE_DIR
source "$here/../tests/e2e/lib.sh"
source "$here/../tests/e2e/gui_lib.sh"

if [ $quick = 1 ]; then
  mem_marks=(30 90); mem_label=("30 s" "90 s"); window=15
else
  mem_marks=(120 600); mem_label=("2 min" "10 min"); window=30
fi
for tool in plumbline-replay bench/plumbline-make-clip bench/plumbline_bench; do
  [ -x "$BUILD_DIR/$tool" ] || fail "$BUILD_DIR/$tool is missing: build first"
done

clips="$E2E_TMP/clips"
mkdir -p "$clips"
"$BUILD_DIR/bench/plumbline-make-clip" person 20 "$clips/person.avi"
"$BUILD_DIR/bench/plumbline-make-clip" bad $((window + 20)) "$clips/bad.avi"
"$BUILD_DIR/bench/plumbline-make-clip" empty 20 "$clips/empty.avi"
"$BUILD_DIR/bench/plumbline-make-clip" comes 27 "$clips/comes.avi"

start_x --wm --tray

# CPU seconds of one second of tracking: 15 landmark invokes, one every 1/15 s as the program
# runs them (each after the thread has slept, on caches the machine has used meanwhile), over
# three seconds.
floor_seconds() {
  "$BUILD_DIR/bench/plumbline_bench" --benchmark_filter='^BM_Landmarks15InvokesPaced/' \
    --benchmark_format=json 2>/dev/null |
    python3 -c 'import json, sys
b = json.load(sys.stdin)["benchmarks"][0]
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
print(b["cpu_time"] * scale)'
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
thread_count() { ls "/proc/$1/task" | wc -l; }
thread_names() { cat /proc/"$1"/task/*/comm | sort | uniq -c | awk '{n = $1; $1 = ""; sub(/^ /, ""); printf "%s%s%s", sep, $0, (n > 1 ? " x" n : ""); sep = ", "}'; }
smaps() { awk -v key="$2:" '$1 == key {print $2}' "/proc/$1/smaps_rollup"; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }

start_app() {
  "$BUILD_DIR/plumbline-replay" "$1" >"$E2E_TMP/app.out" 2>"$E2E_TMP/app.err" &
  APP=$!
  E2E_PIDS+=($APP)
  app_started=$(date +%s)
}
stop_app() {
  kill "$APP" 2>/dev/null || true
  wait "$APP" 2>/dev/null || true
}

# The tray icon's colour, to show the clip is in the state it is meant to show.
tray_state() {
  local c
  for c in GREY GREEN RED; do tray_is "${!c}" && { echo "${c,,}"; return; }; done
  echo "none"
}

max_threads=0
declare -A ratio state
# measure NAME CLIP WARMUP SECONDS: CPU per second over SECONDS after WARMUP, as a ratio to the
# floor timed before, during and after.
# The floor is also timed during the window, every floor_every seconds, on another core: the
# neighbours' load then weighs on both sides at the same moments.
floor_every=$(( quick == 1 ? 10 : 60 ))
measure() {
  local name=$1 clip=$2 warmup=$3 seconds=$4 t0 t1 n floors
  floors=$(floor_seconds)
  start_app "$clip"
  sleep "$warmup"
  t0=$(cpu_ticks "$APP")
  local start=$SECONDS next=$((SECONDS + floor_every / 2))
  while [ $((SECONDS - start)) -lt "$seconds" ]; do
    sleep 1
    n=$(thread_count "$APP"); [ "$n" -le "$max_threads" ] || { max_threads=$n; names=$(thread_names "$APP"); }
    if [ -n "${marks_for:-}" ] && [ "$name" = "$marks_for" ]; then take_marks; fi
    if [ $SECONDS -ge $next ] && [ $((SECONDS - start + 6)) -lt "$seconds" ]; then
      floors+=" $(floor_seconds)"; next=$((SECONDS + floor_every))
    fi
  done
  t1=$(cpu_ticks "$APP")
  state[$name]=$(tray_state)
  stop_app
  floors+=" $(floor_seconds)"
  ratio[$name]=$(python3 -c "
floors = [float(f) for f in '$floors'.split()]
floor = sum(floors) / len(floors)
cpu = ($t1 - $t0) / $(getconf CLK_TCK) / $seconds
ms = ' '.join(f'{f * 1000 / 15:.1f}' for f in floors)
print(f'{cpu / floor:.2f} ({100 * cpu:.1f} % of a core; floor {100 * floor:.1f} %: {ms} ms an invoke)')")
}

# Memory at the marks of the long run, counted from its start.
mark=0
take_marks() {
  local age=$(( $(date +%s) - app_started ))
  while [ $mark -lt ${#mem_marks[@]} ] && [ $age -ge "${mem_marks[$mark]}" ]; do
    pss[$mark]=$(smaps "$APP" Pss_Anon); rss[$mark]=$(smaps "$APP" Rss)
    mark=$((mark + 1))
  done
}

# Private memory while a clip plays: Pss_Anon once a second from WARMUP on, for SECONDS: the
# medians of the first and of the last third, their largest samples, and the growth between
# the medians. private_memory_while NAME CLIP WARMUP SECONDS
declare -A memory_figure
private_memory_while() {
  local name=$1 clip=$2 warmup=$3 seconds=$4 i samples=()
  start_app "$clip"
  sleep "$warmup"
  for ((i = 0; i < seconds; i++)); do
    samples+=("$(smaps "$APP" Pss_Anon)")
    sleep 1
  done
  stop_app
  memory_figure[$name]=$(python3 -c '
import statistics, sys
kib = [int(v) for v in sys.argv[1:]]
third = max(1, len(kib) // 3)
first, last = kib[:third], kib[-third:]
def mib(k): return f"{k / 1024:.1f}"
print(f"{mib(statistics.median(first))} / {mib(statistics.median(last))} MiB (largest {mib(max(first))} / "
      f"{mib(max(last))}; growth {mib(statistics.median(last) - statistics.median(first))} MiB)")' "${samples[@]}")
}

# Start-up: from the exec of the process to the grey dot on the X screen, polled every
# millisecond in the dot's place; the median of five starts of the person clip, and the median
# of each step from the marks of plumbline-replay --startup-marks (each step counted from the
# end of the one before, the first from the exec; the last one ends when the dot shows, which
# may come before the first pass's own "first paint" mark).
startup_split() {
  python3 - "$BUILD_DIR/plumbline-replay" "$clips/person.avi" "$DOT_X" "$DOT_Y" 5 "$E2E_TMP" <<'EOF'
import ctypes, os, statistics, subprocess, sys, time

replay, clip, tmp = sys.argv[1], sys.argv[2], sys.argv[6]
dot_x, dot_y, runs = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
GREY, SIZE = 0x808080, 22

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("startup: cannot open the X display")
root = x11.XDefaultRootWindow(display)
ALL_PLANES, Z_PIXMAP = 0xFFFFFFFF, 2

def dot_shows():
    image = x11.XGetImage(display, root, dot_x, dot_y, SIZE, SIZE, ALL_PLANES, Z_PIXMAP)
    if not image:
        return False
    im = image.contents
    if im.bits_per_pixel != 32:
        sys.exit("startup: the X screen must have 32 bits a pixel")
    grey = 0
    for row in range(im.height):
        line = ctypes.string_at(im.data + row * im.bytes_per_line, im.width * 4)
        grey += sum(1 for col in range(im.width) if int.from_bytes(line[4 * col:4 * col + 3], "little") == GREY)
    x11.XFree(im.data)
    x11.XFree(image)
    return grey > 20  # the disc is some 250 pixels

# (label, the mark that ends the step); "dot" is the poll's own.
STEPS = [("process and library loading", "main"), ("camera open", "camera"), ("settings", "settings"),
         ("model located", "model located"), ("model check", "model check"),
         ("detector interpreter", "detector interpreter"), ("landmark interpreter", "landmark interpreter"),
         ("rest of the detector", "detector"), ("monitor", "monitor"), ("Qt start", "Qt"),
         ("rest of the overlay", "overlay"), ("dashboard", "dashboard"), ("tray", "tray"),
         ("first frame", "first frame"), ("first sample", "first sample"),
         ("first paint, until the dot shows", "dot")]
if dot_shows():
    sys.exit("startup: a grey dot shows before the start")
totals, split = [], {label: [] for label, _ in STEPS}
for run in range(runs):
    with open(os.path.join(tmp, f"startup{run}.err"), "w+") as err:
        start = time.monotonic()
        app = subprocess.Popen([replay, "--startup-marks", clip], stdout=subprocess.DEVNULL, stderr=err)
        seen = None
        while time.monotonic() - start < 20:
            if dot_shows():
                seen = time.monotonic()
                break
            time.sleep(0.001)
        app.terminate()
        app.wait()
        if seen is None:
            sys.exit("startup: no grey dot within 20 s")
        err.seek(0)
        marks = {"dot": seen}
        for line in err:
            words = line.split()
            if len(words) >= 3 and words[0] == "startup":
                marks.setdefault(" ".join(words[1:-1]), float(words[-1]))
    totals.append(seen - start)
    before = start
    for label, mark in STEPS:
        if mark in marks:
            split[label].append(marks[mark] - before)
            before = marks[mark]
    while dot_shows():
        time.sleep(0.05)
print(f"{statistics.median(totals):.3f} (of {' '.join(f'{t:.3f}' for t in totals)})")
for label, _ in STEPS:
    if split[label]:
        print(f"  {label:<42} {1000 * statistics.median(split[label]):7.1f} ms")
EOF
}

declare -a pss rss
marks_for=person
measure person "$clips/person.avi" "${mem_marks[0]}" $((mem_marks[1] - mem_marks[0] + 1))
measure bad "$clips/bad.avi" 12 "$window"
measure empty "$clips/empty.avi" 5 "$window"
private_memory_while nobody "$clips/empty.avi" 10 30
private_memory_while comes "$clips/comes.avi" 10 $(( quick == 1 ? 60 : 270 ))
startup=$(startup_split)

# --- plumbline itself on the virtual webcam ---------------------------------------------------
# Frames come from a 3 s person clip looped by the device at 30 frames a second; its pictures
# sit in the device's shared memory (counted in Rss, not in Pss_Anon), as a driver's buffers do.
webcam_lib="$BUILD_DIR/tests/support/virtual_webcam/libvirtual_webcam.so"
[ -f "$webcam_lib" ] || fail "$webcam_lib is missing: build first"
"$BUILD_DIR/bench/plumbline-make-clip" person 3 "$clips/webcam_person.avi"
declare -A webcam_ratio webcam_state webcam_threads webcam_memory webcam_age
# measure_webcam FORMAT: as measure, for plumbline on the virtual webcam delivering FORMAT.
measure_webcam() {
  local format=$1 log="$E2E_TMP/webcam_$1.log" floors t0 t1 since n most=0 names_seen=""
  floors=$(floor_seconds)
  env LD_PRELOAD="$webcam_lib" VIRTUAL_WEBCAM_SOURCE="$clips/webcam_person.avi" VIRTUAL_WEBCAM_FORMAT="$format" \
    VIRTUAL_WEBCAM_FPS=30 VIRTUAL_WEBCAM_LOG="$log" "$BUILD_DIR/plumbline" >"$E2E_TMP/app.out" 2>"$E2E_TMP/app.err" &
  APP=$!
  E2E_PIDS+=($APP)
  sleep 8
  since=$(python3 -c 'import time; print(time.monotonic())')
  t0=$(cpu_ticks "$APP")
  for _ in $(seq "$window"); do
    sleep 1
    n=$(thread_count "$APP"); [ "$n" -le "$most" ] || { most=$n; names_seen=$(thread_names "$APP"); }
  done
  t1=$(cpu_ticks "$APP")
  webcam_threads[$format]="$most: $names_seen"
  webcam_memory[$format]="$(mib "$(smaps "$APP" Pss_Anon)") MiB Pss_Anon, $(mib "$(smaps "$APP" Rss)") MiB Rss"
  webcam_state[$format]=$(tray_state)
  stop_app
  floors+=" $(floor_seconds)"
  webcam_ratio[$format]=$(python3 -c "
floors = [float(f) for f in '$floors'.split()]
floor = sum(floors) / len(floors)
cpu = ($t1 - $t0) / $(getconf CLK_TCK) / $window
print(f'{cpu / floor:.2f} ({100 * cpu:.1f} % of a core; floor {100 * floor:.1f} %)')")
  webcam_age[$format]=$(python3 - "$log" "$since" <<'PY'
import statistics, sys
ages = [1000 * (float(f[3]) - float(f[2])) for f in (line.split() for line in open(sys.argv[1]))
        if f and f[0] == "frame" and float(f[3]) >= float(sys.argv[2])]
print(f"median {statistics.median(ages):.0f} ms, worst {max(ages):.0f} ms over {len(ages)} readings" if ages else "no readings")
PY
)
}
measure_webcam YUYV
measure_webcam MJPG

first_word() { echo "${1%% *}"; }
verdict() { python3 -c "print('ok' if $1 else 'MISSED')"; }
growth=$(( ${pss[1]:-0} - ${pss[0]:-0} ))
echo
echo "Plumbline whole-program cost ($( [ $quick = 1 ] && echo "QUICK run: memory at ${mem_label[0]} and ${mem_label[1]}, not minutes 2 and 10" || echo "full run"))"
printf '%-44s %-76s %s\n' "goal" "figure" "target"
for name in person bad empty; do
  r=${ratio[$name]}
  printf '%-44s %-76s %s %s\n' "CPU / model floor, $name (tray ${state[$name]})" "$r" "<= 1.2" "$(verdict "$(first_word "$r") <= 1.2")"
done
printf '%-44s %-76s %s %s\n' "threads while running (most seen)" "$max_threads: $names" "<= 6" "$(verdict "$max_threads <= 6")"
printf '%-44s %-76s %s %s\n' "private memory (Pss_Anon) at ${mem_label[0]}" "$(mib "${pss[0]}") MiB" "<= 60" "$(verdict "${pss[0]} <= 60 * 1024")"
printf '%-44s %-76s %s %s\n' "private memory (Pss_Anon) at ${mem_label[1]}" "$(mib "${pss[1]}") MiB" "<= 60" "$(verdict "${pss[1]} <= 60 * 1024")"
printf '%-44s %-76s %s %s\n' "growth between the two" "$(mib "$growth") MiB" "<= 1" "$(verdict "$growth <= 1024")"
printf '%-44s %-76s %s\n' "resident memory (Rss) at ${mem_label[0]} / ${mem_label[1]}" "$(mib "${rss[0]}") / $(mib "${rss[1]}") MiB" "(for reference)"
printf '%-44s %-76s %s\n' "private memory, nobody in view (first / last)" "${memory_figure[nobody]}" "(for reference)"
printf '%-44s %-76s %s\n' "private memory, person comes and goes" "${memory_figure[comes]}" "flat"
startup_line=$(head -n 1 <<<"$startup")
printf '%-44s %-76s %s %s\n' "start-up to the grey dot on screen, seconds" "$startup_line" "<= 0.5" "$(verdict "$(first_word "$startup_line") <= 0.5")"
tail -n +2 <<<"$startup"
for format in YUYV MJPG; do
  r=${webcam_ratio[$format]}
  printf '%-44s %-76s %s %s\n' "CPU / model floor, webcam $format (tray ${webcam_state[$format]})" "$r" "<= 1.2" "$(verdict "$(first_word "$r") <= 1.2")"
  printf '%-44s %-76s %s\n' "  threads (most seen)" "${webcam_threads[$format]}" "(for reference)"
  printf '%-44s %-76s %s\n' "  memory at the end of the window" "${webcam_memory[$format]}" "(for reference)"
  printf '%-44s %-76s %s\n' "  frame age at reading, 30 fps device" "${webcam_age[$format]}" "(for reference)"
done

if [ $profile = 1 ]; then
  command -v perf >/dev/null || fail "--profile needs perf (linux-perf)"
  for name in person bad empty; do
    start_app "$clips/$name.avi"
    sleep 12
    perf record -q -F 999 -e cpu-clock -p "$APP" -o "$E2E_TMP/$name.perf" -- sleep 15 >/dev/null 2>&1
    stop_app
    echo
    echo "Profile, $name clip: share of the samples by library"
    perf report -i "$E2E_TMP/$name.perf" --no-children --sort dso --stdio 2>/dev/null |
      awk '/%/ && $1 + 0 >= 0.3 {printf "  %7s  %s\n", $1, $2}'
  done
fi
