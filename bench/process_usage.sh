#!/usr/bin/env bash
# Whole-process cost of the running program: CPU time per wall second and peak memory of
# plumbline-replay on a clip, on a virtual X screen with a tray host.
# Usage: bench/process_usage.sh [BUILD_DIR] [SECONDS] [FRAMES]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUILD_DIR=${1:-$here/../build}
seconds=${2:-30}
frames=${3:-$here/../tests/fixtures/astronaut_tilt_seq.txt}
source "$here/../tests/e2e/lib.sh"
start_x --wm --tray

ticks=$(getconf CLK_TCK)
"$BUILD_DIR/plumbline-replay" "$frames" >"$E2E_TMP/out" 2>&1 &
app=$!
E2E_PIDS+=($app)
sleep 5  # start-up and model load are not part of the steady cost
read -r -a stat0 < <(cut -d' ' -f14,15 "/proc/$app/stat")
sleep "$seconds"
read -r -a stat1 < <(cut -d' ' -f14,15 "/proc/$app/stat")
peak=$(awk '/VmHWM/ {print $2}' "/proc/$app/status")
rss=$(awk '/VmRSS/ {print $2}' "/proc/$app/status")
threads=$(awk '/Threads/ {print $2}' "/proc/$app/status")
cpu=$(( (stat1[0] + stat1[1]) - (stat0[0] + stat0[1]) ))
awk -v c="$cpu" -v t="$ticks" -v s="$seconds" -v p="$peak" -v r="$rss" -v th="$threads" 'BEGIN {
  printf "steady CPU: %.1f%% of one core over %d s\n", 100 * c / t / s, s
  printf "memory: %.1f MiB resident, %.1f MiB peak; %d threads\n", r / 1024, p / 1024, th
}'
