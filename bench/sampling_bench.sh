#!/bin/sh
# Whole-process speed of vorrelind-batch's filters and aims: one 4096 x 2048 texture at
# N = 2048, each run's wall time and its ratio to --filter nearest in the same run; then a
# sequence of frames, whose later frames go through the shared footprints.
# Usage: bench/sampling_bench.sh [BUILD_DIR] [RUNS]
# BENCH_CPUS, when set, is the list of processors the tool runs on (as taskset takes it: "0" for
# one core), to see how the ratios move with the cores: the filters' extra work is spread over
# the rows' workers, while much of nearest's time is reading and saving.
set -eu
build=${1:-build/release}
# The optimised build the start command makes; configured here when it is not yet.
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
runs=${2:-5}
cmake --build "$build" --target vorrelind-batch vorrelind-bench-texture >/dev/null
tool=$build/batch/vorrelind-batch
pin=
if [ -n "${BENCH_CPUS:-}" ]; then pin="taskset -c $BENCH_CPUS"; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/vorrelind-bench-texture" "$work/t.bmp" 4096

# The best of $runs wall times, in seconds.
best() {
  fastest=
  i=0
  while [ "$i" -lt "$runs" ]; do
    start=$(date +%s.%N)
    $pin "$tool" -q -n 2048 -o "$work/r.bmp" "$@" >/dev/null
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$fastest" ] || [ "$(echo "$t < $fastest" | bc -l)" = 1 ]; then fastest=$t; fi
    i=$((i + 1))
  done
  echo "$fastest"
}

nearest=$(best "$work/t.bmp")
printf '%-28s %6.3f s\n' "nearest" "$nearest"
for options in "--filter bilinear" "--filter bicubic" "--filter area" "--pitch 20" \
  "--pitch 20 --filter area" "--outside transparent --filter area"; do
  # shellcheck disable=SC2086
  t=$(best $options "$work/t.bmp")
  printf '%-28s %6.3f s  %5.2fx\n' "$options" "$t" "$(echo "$t / $nearest" | bc -l)"
done

# Eight frames of one size: the table of footprints is built on the second.
i=0
while [ "$i" -lt 8 ]; do cp "$work/t.bmp" "$work/f$i.bmp"; i=$((i + 1)); done
for filter in nearest area; do
  start=$(date +%s.%N)
  $pin "$tool" -q -n 2048 --filter "$filter" "$work"/f?.bmp
  end=$(date +%s.%N)
  printf '8 frames, %-18s %6.3f s\n' "$filter" "$(echo "$end - $start" | bc -l)"
  rm -f "$work"/f?FE.bmp
done
