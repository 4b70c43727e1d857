#!/bin/sh
# Whole-process time of vorrelind-batch --map: the maps of a 4096 x 4096 result from a 4096 x 2048
# panorama (each kind at the default aim, ffmpeg's also aimed), and ffmpeg's from a 3072 x 2048
# cube strip when ffmpeg is there to make one. The best of RUNS wall times of each. A map reads
# only its texture's headers, so the time is the mapping's and the saving's (the maps are flushed
# to disk: 64 MiB for ffmpeg's pair).
# Usage: bench/map_bench.sh [BUILD_DIR] [RUNS]
set -eu
build=${1:-build/release}
# The optimised build the start command makes; configured here when it is not yet.
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
runs=${2:-5}
cmake --build "$build" --target vorrelind-batch vorrelind-bench-texture >/dev/null
tool=$build/batch/vorrelind-batch
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/vorrelind-bench-texture" "$work/t.bmp" 4096

# The best of $runs wall times, in seconds.
best() {
  fastest=
  i=0
  while [ "$i" -lt "$runs" ]; do
    start=$(date +%s.%N)
    "$tool" -q -n 4096 -o "$work/m.png" "$@" >/dev/null
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$fastest" ] || [ "$(echo "$t < $fastest" | bc -l)" = 1 ]; then fastest=$t; fi
    i=$((i + 1))
  done
  echo "$fastest"
}

for options in "--map ffmpeg" "--map ffmpeg --pitch 20" "--map stmap" "--map opencv"; do
  # shellcheck disable=SC2086
  printf '%-28s %6.3f s\n' "$options" "$(best $options "$work/t.bmp")"
done
if command -v ffmpeg >/dev/null; then
  ffmpeg -v error -i "$work/t.bmp" -vf v360=e:c3x2 -frames:v 1 "$work/strip.png"
  printf '%-28s %6.3f s\n' "--map ffmpeg --input c3x2" \
    "$(best --map ffmpeg --input c3x2 "$work/strip.png")"
fi
