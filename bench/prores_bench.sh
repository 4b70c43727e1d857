#!/usr/bin/env bash
# A 10-bit dome master: $FRAMES frames (default 90) of 3840 x 1920 ProRes 422 HQ (ffmpeg's
# testsrc2, prores_ks profile 3, yuv422p10le) to a 2048 x 2048 ProRes 422 HQ master. ffmpeg
# alone with its v360 filter and the same encoder, against ffmpeg | vorrelind-batch --raw |
# ffmpeg through yuv422p10le pipes, nearest and area; the best of $RUNS wall times each and the
# ratio to ffmpeg alone.
# Usage: [RUNS=3] [FRAMES=90] bench/prores_bench.sh [BUILD_DIR]   (needs ffmpeg with prores_ks)
set -euo pipefail
build=${1:-build/release}
# The optimised build the start command makes; configured here when it is not yet.
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
runs=${RUNS:-3}
frames=${FRAMES:-90}
cmake --build "$build" --target vorrelind-batch >/dev/null
tool=$(realpath "$build/batch/vorrelind-batch")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

encode=(-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le)
ffmpeg -v error -f lavfi -i testsrc2=size=3840x1920:rate=30 -frames:v "$frames" "${encode[@]}" \
  clip.mov

# The best of $runs wall times of the command, in seconds.
best() {
  local fastest="" i start end t
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s.%N)
    bash -o pipefail -c "$1"
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$fastest" ] || [ "$(echo "$t < $fastest" | bc -l)" = 1 ]; then fastest=$t; fi
  done
  echo "$fastest"
}

decode="ffmpeg -v error -i clip.mov -f rawvideo -pix_fmt yuv422p10le -"
reencode="ffmpeg -v error -f rawvideo -pix_fmt yuv422p10le -s 2048x2048 -r 30 -i - ${encode[*]} -y"
v360=$(best "ffmpeg -v error -i clip.mov -vf v360=input=e:output=fisheye:h_fov=180:v_fov=180:pitch=90:interp=near:w=2048:h=2048 ${encode[*]} -y peer.mov")
printf '%-34s %7.3f s\n' "ffmpeg v360 (nearest)" "$v360"
for filter in nearest area; do
  t=$(best "$decode | $tool --raw 3840x1920:yuv422p10le -n 2048 --filter $filter -o - - | $reencode ours.mov")
  printf '%-34s %7.3f s  %5.2fx\n' "ffmpeg | vorrelind-batch $filter | ffmpeg" "$t" \
    "$(echo "$t / $v360" | bc -l)"
done
