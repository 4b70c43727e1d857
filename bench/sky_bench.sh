#!/usr/bin/env bash
# The general mapping's inputs and the way back, whole process with PNG files, against the
# existing path and against ffmpeg's v360 doing the same conversion, in one run:
# - a 3072 x 2048 cube strip (made by v360 from a smooth 4096 x 2048 panorama) to a 2048 dome
#   master, nearest, against the panorama itself to the same dome master;
# - that dome master back to a 4096 x 2048 panorama, against the forward job of the same pixel
#   count (a 2896 x 2896 dome master from the panorama);
# - each against v360 (interp=near) doing the same;
# - a 4096 x 4096 ffmpeg map pair;
# - quality, bilinear, PSNR on the disc: the strip's dome master against the panorama's (and
#   along the cube's face edges against elsewhere), v360's own through the cube, and dome master
#   -> panorama -> dome master against the first.
# Usage: [RUNS=3] bench/sky_bench.sh [BUILD_DIR]   (needs ffmpeg)
set -euo pipefail
build=${1:-build/release}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
runs=${RUNS:-3}
cmake --build "$build" --target vorrelind-batch vorrelind-sky-quality >/dev/null
tool=$(realpath "$build/batch/vorrelind-batch")
quality=$(realpath "$build/bench/vorrelind-sky-quality")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A smooth sky: each channel a low-order function of the direction, so that it is continuous
# across the poles and the wrap.
dir='st(0,2*PI*X/W);st(1,PI*Y/H);st(2,sin(ld(1))*cos(ld(0)));st(3,sin(ld(1))*sin(ld(0)));st(4,cos(ld(1)))'
ffmpeg -v error -f lavfi -i "color=black:s=4096x2048,format=rgb24" -frames:v 1 -vf \
  "geq=r='$dir;128+90*ld(2)+30*ld(3)*ld(4)':g='$dir;128+90*ld(3)-25*ld(2)*ld(2)':b='$dir;128+90*ld(4)+20*ld(2)*ld(3)'" \
  pano.png
ffmpeg -v error -i pano.png -vf v360=e:c3x2:w=3072:h=2048 strip.png

best() {
  local fastest="" i start end t
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s.%N)
    bash -c "$1" >/dev/null 2>&1
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$fastest" ] || [ "$(echo "$t < $fastest" | bc -l)" = 1 ]; then fastest=$t; fi
  done
  echo "$fastest"
}
ratio() { echo "$1 / $2" | bc -l; }

pano=$(best "'$tool' -q -n 2048 -o d_pano.png pano.png")
cube=$(best "'$tool' -q -n 2048 --input c3x2 -o d_cube.png strip.png")
forward=$(best "'$tool' -q -n 2896 -o d_2896.png pano.png")
back=$(best "'$tool' -q --input fisheye --to equirect -n 4096 -o e_back.png d_pano.png")
v360cube=$(best "ffmpeg -v error -y -i strip.png -vf v360=c3x2:fisheye:h_fov=180:v_fov=180:w=2048:h=2048:interp=near v_cube.png")
v360back=$(best "ffmpeg -v error -y -i d_pano.png -vf v360=fisheye:e:ih_fov=180:iv_fov=180:w=4096:h=2048:interp=near v_back.png")
maps=$(best "'$tool' -q -n 4096 --map ffmpeg -o map.pgm pano.png")

printf '%-44s %6.3f s\n' "panorama -> dome 2048" "$pano"
printf '%-44s %6.3f s  %5.2fx the panorama\n' "c3x2 strip -> dome 2048" "$cube" "$(ratio "$cube" "$pano")"
printf '%-44s %6.3f s\n' "panorama -> dome 2896 (same pixel count)" "$forward"
printf '%-44s %6.3f s  %5.2fx the forward job\n' "dome 2048 -> panorama 4096x2048" "$back" "$(ratio "$back" "$forward")"
printf '%-44s %6.3f s  %5.1fx the tool\n' "v360 c3x2 -> fisheye 2048" "$v360cube" "$(ratio "$v360cube" "$cube")"
printf '%-44s %6.3f s  %5.1fx the tool\n' "v360 fisheye -> equirect 4096x2048" "$v360back" "$(ratio "$v360back" "$back")"
printf '%-44s %6.3f s\n' "ffmpeg map pair 4096 x 4096" "$maps"

"$tool" -q -n 2048 --filter bilinear -o q_pano.png pano.png
"$tool" -q -n 2048 --filter bilinear --input c3x2 -o q_cube.png strip.png
ffmpeg -v error -y -i pano.png -vf v360=e:fisheye:h_fov=180:v_fov=180:w=2048:h=2048 v_pano.png
ffmpeg -v error -y -i strip.png -vf v360=c3x2:fisheye:h_fov=180:v_fov=180:w=2048:h=2048 v_cubeq.png
"$tool" -q --filter bilinear --input fisheye --to equirect -n 4096 -o q_back.png q_pano.png
"$tool" -q -n 2048 --filter bilinear -o q_again.png q_back.png
printf 'c3x2 -> dome, bilinear, against the panorama:   %s\n' "$("$quality" q_pano.png q_cube.png 1024)"
printf 'v360 through the cube, against v360 directly:   %s\n' "$("$quality" v_pano.png v_cubeq.png 1024)"
printf 'dome -> panorama -> dome, bilinear:             %s\n' "$("$quality" q_pano.png q_again.png)"
