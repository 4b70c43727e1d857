#!/usr/bin/env bash
# The 16-bit TIFF job of formats_bench.sh on its own: an 8192 x 4096 Deflate TIFF (with grain, so
# that it compresses as photographs do) to a 16-bit 4096 x 4096 Deflate TIFF, against its floor
# (vorrelind-io-floor: decode the texture whole and encode a black result with the same settings).
# Given a second build (say, of the commit before a change), its floor and batch tool run too, so
# that the change is measured side by side on a shared machine.
# Usage: [RUNS=8] bench/tiff_bench.sh [BUILD_DIR] [OTHER_BUILD_DIR]   (default build/release;
# needs hyperfine, ImageMagick)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
# The optimised build the start command makes; configured here when it is not yet.
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
other=${2:+$(realpath "$2")}
for tool in hyperfine convert; do
  command -v "$tool" > /dev/null || { echo "tiff_bench.sh needs $tool" >&2; exit 1; }
done

cmake --build "$build" --target vorrelind-batch vorrelind-io-floor vorrelind-bench-texture
batch=$(realpath "$build/batch/vorrelind-batch")
floor=$(realpath "$build/bench/vorrelind-io-floor")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/vorrelind-bench-texture" "$work/plain.bmp" 8192
cd "$work"
convert plain.bmp -seed 7 -attenuate 0.2 +noise Gaussian grain.bmp
convert grain.bmp -depth 16 -define tiff:predictor=2 -compress zip pano16.tif
rm plain.bmp grain.bmp
ls -l pano16.tif

commands=(-n "floor" "$floor --format tif 4096 pano16.tif"
  -n "vorrelind-batch" "$batch -q -n 4096 --format tif pano16.tif")
if [[ -n "$other" ]]; then
  commands+=(-n "other floor" "$other/bench/vorrelind-io-floor --format tif 4096 pano16.tif"
    -n "other batch" "$other/batch/vorrelind-batch -q -n 4096 --format tif pano16.tif")
fi
echo "load before: $(uptime)"
hyperfine -N --warmup 1 --runs ${RUNS:-8} --export-markdown tiff.md --export-json tiff.json \
  "${commands[@]}" > /dev/null
cat tiff.md
# Processor time too: on a loaded machine the wall times of one run swing more than their ratio.
python3 -c 'import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print("%-60s  user %.3f s  system %.3f s" % (r["command"][:60], r["user"], r["system"]))' \
  tiff.json
ls -l pano16FE.tif
echo "load after: $(uptime)"
