#!/usr/bin/env bash
# A dome master from a 360-degree clip: 90 frames of 3840 x 1920 H.264 (ffmpeg's testsrc2,
# veryfast, crf 20) to a 2048 x 2048 H.264 fisheye with the same encoder settings. ffmpeg alone
# with its v360 filter, against ffmpeg | vorrelind-batch --raw | ffmpeg through yuv420p pipes;
# the best of $RUNS wall times each, the ratio to ffmpeg alone, and the tool's peak memory.
# FRAMES (90 when not set) makes the clip shorter where time is short; the filters' tables are
# made once a stream, so fewer frames weigh their making more.
# Usage: [RUNS=3] [FRAMES=90] bench/video_bench.sh [BUILD_DIR]   (needs ffmpeg with libx264)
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

encode=(-c:v libx264 -preset veryfast -crf 20)
ffmpeg -v error -f lavfi -i testsrc2=size=3840x1920:rate=30 -frames:v "$frames" -pix_fmt yuv420p \
  "${encode[@]}" clip.mp4

# The best of $runs wall times of the command, in seconds.
best() {
  local fastest="" i start end t
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s.%N)
    bash -c "$1"
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$fastest" ] || [ "$(echo "$t < $fastest" | bc -l)" = 1 ]; then fastest=$t; fi
  done
  echo "$fastest"
}

decode="ffmpeg -v error -i clip.mp4 -f rawvideo -pix_fmt yuv420p -"
reencode="ffmpeg -v error -f rawvideo -pix_fmt yuv420p -s 2048x2048 -r 30 -i - ${encode[*]} -y"
v360=$(best "ffmpeg -v error -i clip.mp4 -vf v360=input=e:output=fisheye:h_fov=180:v_fov=180:pitch=90:interp=near:w=2048:h=2048 ${encode[*]} -y peer.mp4")
printf '%-34s %7.3f s\n' "ffmpeg v360 (nearest)" "$v360"
for filter in nearest bilinear area; do
  t=$(best "$decode | $tool --raw 3840x1920:yuv420p -n 2048 --filter $filter -o - - | $reencode ours.mp4")
  printf '%-34s %7.3f s  %5.2fx\n' "ffmpeg | vorrelind-batch $filter | ffmpeg" "$t" \
    "$(echo "$t / $v360" | bc -l)"
done

# The pipeline stage's peak memory, for the clip's frames and for 3 times as many.
$decode > frames.yuv
for filter in nearest area; do
  for copies in 1 3; do
    rss=$( { for ((i = 0; i < copies; i++)); do cat frames.yuv; done; } |
      /usr/bin/time -f %M "$tool" --raw 3840x1920:yuv420p -n 2048 --filter $filter -o - - 2>&1 >/dev/null)
    printf 'peak memory, %-7s %3d frames: %6.1f MiB\n' $filter $((frames * copies)) "$(echo "$rss / 1024" | bc -l)"
  done
done
