#!/usr/bin/env bash
# Builds the fuzz targets into build-fuzz/ (clang, libFuzzer, AddressSanitizer and UBSan) and runs
# each for SECONDS (default 5), all at once, on its seeds in tests/fuzz/corpus/<target>/. Inputs
# that reach new code are kept in build-fuzz/corpus/<target>/, beside the seeds, not among them.
# A crash, leak, sanitizer report or failed check ends that target, keeps the input in
# build-fuzz/findings/<target>/ and makes the script exit with status 1.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]   targets: settings bundle digest_record frame
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-5}
[[ $seconds =~ ^[0-9]+$ ]] || { echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2; exit 2; }
shift || true
targets=("$@")
((${#targets[@]})) || targets=(settings bundle digest_record frame)
out=$root/build-fuzz

cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DPLUMBLINE_FUZZ=ON >/dev/null
cmake --build "$out" --target "${targets[@]/#/fuzz_}" >/dev/null

# Inputs stay small: a settings file over 64 KiB is not read at all, the real record is one line,
# and a frame's pixels repeat to fill it. A bundle's entries are read whatever their size, so its
# inputs are bounded only to keep each run quick.
declare -A max_len=([settings]=8192 [bundle]=65536 [digest_record]=256 [frame]=16384)

pids=()
for t in "${targets[@]}"; do
  [ -n "${max_len[$t]:-}" ] || { echo "fuzz: no target $t" >&2; exit 2; }
  mkdir -p "$out/corpus/$t" "$out/findings/$t" "$out/logs"
  (cd "$out/findings/$t" && exec "$out/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="${max_len[$t]}" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/findings/$t/" \
    "$out/corpus/$t" "$root/tests/fuzz/corpus/$t") >"$out/logs/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/logs/$t.log")
    echo "fuzz_$t: no finding in ${seconds} s, ${runs:-?} runs"
  else
    status=1
    echo "fuzz_$t: FINDING (input kept in build-fuzz/findings/$t/); the end of its log:"
    grep -v '^#[0-9]' "$out/logs/$t.log" | tail -40
  fi
done
exit $status
