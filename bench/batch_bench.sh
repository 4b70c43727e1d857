#!/usr/bin/env bash
# Whole-process time and peak memory of vorrelind-batch, against the file-work floor
# (vorrelind-io-floor: read the texture, save a black N x N result, nothing else):
#   - one 4096 x 2048 texture to N = 2048 and to N = 8192;
#   - a sequence of 50 such frames at N = 2048 (default jobs, and one job at a time);
#   - peak resident memory of each, next to the texture's and the result's pixel bytes.
# Then the in-process benchmark (batch_bench). The machine's load is printed first: on a
# shared machine the ratios of one run are what counts, not the absolute times.
# Usage: bench/batch_bench.sh [BUILD_DIR]   (default build/release; needs hyperfine)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
# The optimised build the start command makes; configured here when it is not yet.
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
command -v hyperfine > /dev/null || { echo "batch_bench.sh needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }

cmake --build "$build" --target vorrelind-batch vorrelind-io-floor vorrelind-bench-texture batch_bench
batch=$(realpath "$build/batch/vorrelind-batch")
floor=$(realpath "$build/bench/vorrelind-io-floor")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/vorrelind-bench-texture" "$work/pano.bmp" 4096
frames=()
for i in $(seq -w 1 50); do
  cp "$work/pano.bmp" "$work/frame$i.bmp"
  frames+=("$work/frame$i.bmp")
done
cd "$work"

echo "load before: $(uptime)"
echo
echo "== one texture, whole process, each run replacing the result of the run before =="
for n in 2048 8192; do
  hyperfine -N --warmup 2 --runs 15 --export-markdown "single$n.md" \
    -n "floor N=$n" "$floor $n pano.bmp" \
    -n "batch N=$n" "$batch -q -n $n pano.bmp" > /dev/null
  cat "single$n.md"
  echo
done

# Replacing a result costs both programs the same: the old file's cached pages are dropped in
# the final rename. Without an old result both are faster, the floor more in proportion.
echo "== one texture, whole process, no earlier result =="
for n in 2048 8192; do
  hyperfine -N --warmup 2 --runs 15 --prepare "rm -f panoFE.bmp" --export-markdown "fresh$n.md" \
    -n "floor N=$n" "$floor $n pano.bmp" \
    -n "batch N=$n" "$batch -q -n $n pano.bmp" > /dev/null
  cat "fresh$n.md"
  echo
done

echo "== 50 frames at N = 2048, whole process (divide by 50 for a frame) =="
hyperfine -N --warmup 1 --runs 3 --export-markdown sequence.md \
  -n "floor" "$floor 2048 ${frames[*]}" \
  -n "batch" "$batch -q -n 2048 ${frames[*]}" \
  -n "batch -j 1" "$batch -q -j 1 -n 2048 ${frames[*]}" > /dev/null
cat sequence.md
echo

echo "== peak memory (resident) =="
texture=$((4096 * 2048 * 3))
peak() {  # label, result pixel bytes, command...
  local label=$1 result=$2
  shift 2
  local kib
  kib=$(/usr/bin/time -f "%M" "$@" 2>&1 > /dev/null | tail -1)
  local bound=$(((texture + result) * 11 / 10 / 1024 + 50 * 1024))
  printf "%-22s peak %7d KiB   bound 1.1 x (texture %d + result %d KiB) + 50 MiB = %d KiB   ratio %s\n" \
    "$label" "$kib" $((texture / 1024)) $((result / 1024)) "$bound" \
    "$(awk -v a="$kib" -v b="$bound" 'BEGIN { printf "%.2f", a / b }')"
}
peak "floor N=2048" $((2048 * 2048 * 3)) "$floor" 2048 pano.bmp
peak "batch N=2048" $((2048 * 2048 * 3)) "$batch" -q -n 2048 pano.bmp
peak "floor N=8192" $((8192 * 8192 * 3)) "$floor" 8192 pano.bmp
peak "batch N=8192" $((8192 * 8192 * 3)) "$batch" -q -n 8192 pano.bmp
peak "batch 50 frames" $((2048 * 2048 * 3)) "$batch" -q -n 2048 "${frames[@]}"
peak "batch 50 frames -j 1" $((2048 * 2048 * 3)) "$batch" -q -j 1 -n 2048 "${frames[@]}"
echo

# Wall times on a busy machine are mostly waiting for a core; the processor time the work takes
# (user + system, all threads) is the steadier measure of what the projection adds.
echo "== processor time (user + system, all threads), mean of 5 runs =="
cpu() {  # label, command...
  local label=$1
  shift
  local total=0
  for _ in 1 2 3 4 5; do
    total=$(awk -v t="$total" -v r="$(/usr/bin/time -f "%U %S" "$@" 2>&1 > /dev/null | tail -1)" \
      'BEGIN { split(r, f, " "); printf "%.3f", t + f[1] + f[2] }')
  done
  awk -v t="$total" -v l="$label" 'BEGIN { printf "%-22s %.3f s\n", l, t / 5 }'
}
cpu "floor N=2048" "$floor" 2048 pano.bmp
cpu "batch N=2048" "$batch" -q -n 2048 pano.bmp
cpu "floor N=8192" "$floor" 8192 pano.bmp
cpu "batch N=8192" "$batch" -q -n 8192 pano.bmp
cpu "floor 50 frames" "$floor" 2048 "${frames[@]}"
cpu "batch 50 frames" "$batch" -q -n 2048 "${frames[@]}"
echo
echo "load after: $(uptime)"
echo

echo "== in process =="
cd - > /dev/null
"$build/bench/batch_bench"
