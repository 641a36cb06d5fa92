#!/usr/bin/env bash
# What the whole running program costs, each figure beside its goal, in one run:
# - steady CPU of plumbline-replay on three 640 x 480 MJPEG clips at 15 samples a second (a
#   person tracked, the same in bad posture, an empty scene), as a ratio to the floor: the CPU
#   of 15 landmark-model invokes a second, paced as the program runs them, through the
#   program's own model wrapper, timed right before, during and right after each clip;
# - its threads and their names;
# - private (Pss_Anon) and resident memory at minutes 2 and 10 of the person clip;
# - the time from the start of the process to its first sample;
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

# Start-up: from the exec of the process to the opening of its first frame, an image that
# nothing else opens. Median of five starts.
startup_seconds() {
  local dir="$E2E_TMP/startup"
  mkdir -p "$dir"
  cp "$SOURCE_DIR/tests/fixtures/astronaut.png" "$dir/first.png"
  cp "$SOURCE_DIR/tests/fixtures/astronaut.png" "$dir/next.png"
  printf 'first.png\nnext.png\n' >"$dir/list.txt"
  python3 - "$BUILD_DIR/plumbline-replay" "$dir" <<'EOF'
import ctypes, os, select, statistics, subprocess, sys, time
replay, folder = sys.argv[1], sys.argv[2]
libc = ctypes.CDLL(None, use_errno=True)
IN_OPEN = 0x20
times = []
for _ in range(5):
    fd = libc.inotify_init1(os.O_NONBLOCK)
    libc.inotify_add_watch(fd, os.path.join(folder, "first.png").encode(), IN_OPEN)
    start = time.monotonic()
    app = subprocess.Popen([replay, os.path.join(folder, "list.txt")], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    ready, _, _ = select.select([fd], [], [], 20)
    if ready:
        times.append(time.monotonic() - start)
    app.terminate()
    app.wait()
    os.close(fd)
    if not ready:
        sys.exit("no first sample within 20 s")
print(f"{statistics.median(times):.3f} (of {' '.join(f'{t:.3f}' for t in times)})")
EOF
}

declare -a pss rss
marks_for=person
measure person "$clips/person.avi" "${mem_marks[0]}" $((mem_marks[1] - mem_marks[0] + 1))
measure bad "$clips/bad.avi" 12 "$window"
measure empty "$clips/empty.avi" 5 "$window"
startup=$(startup_seconds)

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
printf '%-44s %-76s %s %s\n' "start-up to first sample, seconds" "$startup" "<= 0.5" "$(verdict "$(first_word "$startup") <= 0.5")"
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
