#!/usr/bin/env bash
# Whole-process time and peak memory of vorrelind-batch on the formats people deliver, against
# the same-format file floor (vorrelind-io-floor: decode the texture whole and encode a black
# N x N result, with the same libraries and settings) and against ffmpeg's v360 filter doing the
# same job with nearest-neighbour sampling:
#   - an 8192 x 4096 JPEG texture (quality 92) to N = 4096, JPEG result at quality 92;
#   - the same to a PNG result (sizes against ffmpeg's default PNG of the same job);
#   - a 16-bit 8192 x 4096 Deflate TIFF to a 16-bit TIFF at N = 4096.
# The textures are the demo panorama with grain added by ImageMagick, so that they compress as
# photographs do. The machine's load is printed first: on a shared machine the ratios of one run
# are what counts.
# Usage: bench/formats_bench.sh [BUILD_DIR]   (default build/release; needs hyperfine, ffmpeg,
# ImageMagick)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
# The optimised build the start command makes; configured here when it is not yet.
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
for tool in hyperfine ffmpeg convert; do
  command -v "$tool" > /dev/null || { echo "formats_bench.sh needs $tool" >&2; exit 1; }
done

cmake --build "$build" --target vorrelind-batch vorrelind-io-floor vorrelind-bench-texture
batch=$(realpath "$build/batch/vorrelind-batch")
floor=$(realpath "$build/bench/vorrelind-io-floor")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/vorrelind-bench-texture" "$work/plain.bmp" 8192
cd "$work"
convert plain.bmp -seed 7 -attenuate 0.2 +noise Gaussian grain.bmp
convert grain.bmp -quality 92 pano.jpg
# The grain is added at 16 bits here, so the low bytes are not copies of the high ones.
convert plain.bmp -depth 16 -seed 7 -attenuate 0.2 +noise Gaussian -define tiff:predictor=2 \
  -compress zip pano16.tif
rm plain.bmp
ls -l pano.jpg pano16.tif

# ffmpeg's fisheye looks down its own axis: pitch 90 puts the panorama's top row at the centre.
v360="v360=input=e:output=fisheye:h_fov=180:v_fov=180:pitch=90:interp=near:w=4096:h=4096"

echo "load before: $(uptime)"
echo
echo "== 8192 x 4096 JPEG (q92) to a 4096 x 4096 JPEG (q92) =="
hyperfine -N --warmup 1 --runs 8 --export-markdown jpeg.md \
  -n "floor" "$floor --format jpg --jpeg-quality 92 4096 pano.jpg" \
  -n "vorrelind-batch" "$batch -q -n 4096 --format jpg --jpeg-quality 92 pano.jpg" \
  -n "ffmpeg v360" "ffmpeg -v error -y -i pano.jpg -vf $v360 -q:v 2 -frames:v 1 ff.jpg" > /dev/null
cat jpeg.md
echo

echo "== 8192 x 4096 JPEG (q92) to a 4096 x 4096 PNG =="
hyperfine -N --warmup 1 --runs 8 --export-markdown png.md \
  -n "floor" "$floor --format png 4096 pano.jpg" \
  -n "vorrelind-batch" "$batch -q -n 4096 --format png pano.jpg" \
  -n "ffmpeg v360" "ffmpeg -v error -y -i pano.jpg -vf $v360 -frames:v 1 ff.png" > /dev/null
cat png.md
echo "PNG sizes: vorrelind-batch $(stat -c %s panoFE.png) bytes, ffmpeg $(stat -c %s ff.png) bytes"
echo

echo "== 16-bit 8192 x 4096 Deflate TIFF to a 16-bit 4096 x 4096 Deflate TIFF =="
hyperfine -N --warmup 1 --runs 8 --export-markdown tiff.md \
  -n "floor" "$floor --format tif 4096 pano16.tif" \
  -n "vorrelind-batch" "$batch -q -n 4096 --format tif pano16.tif" > /dev/null
cat tiff.md
echo

echo "== peak resident memory (KiB) =="
for job in "jpg pano.jpg" "png pano.jpg" "tif pano16.tif"; do
  set -- $job
  /usr/bin/time -f "batch --format $1 $2: %M KiB, %e s" "$batch" -q -n 4096 --format "$1" "$2"
done
echo "texture rows needed: 8192 x 2049 x 3 bytes (JPEG) = $((8192 * 2049 * 3 / 1024)) KiB;" \
  "x 6 bytes (16-bit TIFF) = $((8192 * 2049 * 6 / 1024)) KiB"
echo "load after: $(uptime)"
