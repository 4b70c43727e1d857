#!/usr/bin/env bash
# The README's pictures of every input, lens and frame and of the way back, made by
# vorrelind-batch from the sample panorama (shrunk to 1024 x 512) into docs/skies/: 256 x 256
# dome masters (bilinear), small copies of the inputs they come from, and a 512 x 256 panorama
# read back from a dome master. The inputs the tool does not make itself come from ffmpeg's v360
# (the half panorama, the cube strips, the fisheye), the six face files from the c6x1 strip.
# With --compare, also runs the v360 command the README gives beside each picture, on the sample
# and on a smooth sky, and prints its PSNR against the tool's picture.
# Usage: tools/sky_gallery.sh [--compare] [BUILD_DIR]   (needs ffmpeg; --compare needs the build's
# benchmarks, VORRELIND_BENCH=ON, the default)
set -euo pipefail
cd "$(dirname "$0")/.."
compare=0
if [ "${1:-}" = --compare ]; then
  compare=1
  shift
fi
build=${1:-build/release}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(vorrelind-batch vorrelind-samples)
((compare)) && targets+=(vorrelind-sky-quality)
cmake --build "$build" --target "${targets[@]}" >/dev/null
tool=$(realpath "$build/batch/vorrelind-batch")
samples=$(realpath "$build/tools/vorrelind-samples")
quality=$(realpath "$build/bench/vorrelind-sky-quality" 2>/dev/null || true)
out=$(realpath docs)/skies
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

size=256
# Drawn pictures: the slowest PNG setting is still quick at these sizes and keeps the set small.
batch() { "$tool" -q --png-compression 9 --filter bilinear "$@"; }
ff() { ffmpeg -v error -y "$@"; }
# v360's fisheye looks at the panorama's centre column; this turns it up to the zenith with the
# panorama's column 0 on the disc's left, as the tool's dome master has it.
up=pitch=90:yaw=-90

# Every input made from SKY (a 1024 x 512 panorama) and every result made from them, into DIR.
make_skies() {
  local sky=$1 dir=$2
  mkdir -p "$dir"
  cd "$dir"
  cp "$sky" pano.png
  ff -i pano.png -vf v360=e:he:yaw=-90 half.png
  for strip in c3x2 c6x1 c1x6; do
    ff -i pano.png -vf "v360=e:$strip" "$strip.png"
  done
  local letter i=0
  for letter in r l u d f b; do
    ff -i c6x1.png -vf "crop=ih:ih:$i*ih:0" "sky_$letter.png"
    i=$((i + 1))
  done
  # A camera pointed at the zenith through a 200-degree equisolid lens.
  ff -i pano.png -vf "v360=e:equisolid:h_fov=200:v_fov=200:w=512:h=512:$up" fisheye.png
  # Two eyes over-under; the right eye's panorama is turned 22.5 degrees, so that the two
  # results tell apart at a glance.
  ff -i pano.png -filter_complex \
    "[0]split[left][r];[r]split[r1][r2];[r1]crop=960:512:64:0[a];[r2]crop=64:512:0:0[b];[a][b]hstack[right];[left][right]vstack" \
    stereo.png

  batch -n $size -o dome_equirect.png pano.png
  batch -n $size --input equirect180 -o dome_equirect180.png half.png
  for strip in c3x2 c6x1 c1x6; do
    batch -n $size --input "$strip" -o "dome_$strip.png" "$strip.png"
  done
  batch -n $size --input faces -o dome_faces.png 'sky_%c.png'
  batch -n $size --input fisheye --input-lens equisolid --input-fov 200 -o dome_fisheye.png fisheye.png
  batch -n $size --stereo tb -o dome_stereo.png stereo.png
  for lens in equisolid stereographic orthographic; do
    batch -n $size --lens "$lens" -o "lens_$lens.png" pano.png
  done
  batch -n $size --frame full -o frame_full.png pano.png
  batch -n $size --frame full --input equirect180 -o full_equirect180.png half.png
  batch -n 512 -o dome512.png pano.png
  batch -n 512 --input fisheye --to equirect -o back_equirect.png dome512.png
  cd - >/dev/null
}

# A small copy of each input beside its result, W x H.
thumb() { ff -i "$1" -vf "scale=$3:$4:flags=area" -compression_level 9 "$2"; }

# The v360 command the README gives for each picture that v360 can make, run in DIR.
run_v360() {
  local dir=$1 fish=fisheye:h_fov=180:v_fov=180:w=$size:h=$size
  cd "$dir"
  ff -i pano.png -vf "v360=e:$fish:$up" v_equirect.png
  ff -i half.png -vf "v360=he:$fish:pitch=90" v_equirect180.png
  for strip in c3x2 c6x1 c1x6; do
    ff -i "$strip.png" -vf "v360=$strip:$fish:$up" "v_$strip.png"
  done
  ff -i fisheye.png -vf "v360=equisolid:$fish:ih_fov=200:iv_fov=200" v_fisheye.png
  ff -i stereo.png -vf "v360=e:$fish:in_stereo=tb:out_stereo=tb:$up" v_stereo.png
  ff -i v_stereo.png -vf "crop=$size:$size:0:0" v_stereo_L.png
  ff -i v_stereo.png -vf "crop=$size:$size:0:$size" v_stereo_R.png
  ff -i pano.png -vf "v360=e:equisolid:h_fov=180:v_fov=180:w=$size:h=$size:$up" v_equisolid.png
  ff -i pano.png -vf "v360=e:sg:h_fov=180:v_fov=180:w=$size:h=$size:$up" v_stereographic.png
  ff -i pano.png -vf "v360=e:og:h_fov=180:v_fov=180:w=$size:h=$size:$up" v_orthographic.png
  ff -i dome512.png -vf "v360=fisheye:e:ih_fov=180:iv_fov=180:w=512:h=256:pitch=-90:yaw=90:rorder=pyr" \
    v_back.png
  cd - >/dev/null
}

# PSNR of ffmpeg's psnr filter over the crop W:H:X:Y of both pictures.
psnr_crop() {
  ffmpeg -hide_banner -i "$1" -i "$2" -lavfi "[0]crop=$3[a];[1]crop=$3[b];[a][b]psnr" -f null - 2>&1 |
    grep -o 'average:[0-9.inf]*' | cut -d: -f2 | awk '{ printf "%.2f", $1 }'
}

compare_skies() {
  local dir=$1 name
  cd "$dir"
  for name in equirect c3x2 c6x1 c1x6 fisheye stereo_L stereo_R; do
    printf '  %-26s %s\n' "dome_$name" "$("$quality" "dome_$name.png" "v_$name.png")"
  done
  for name in equisolid stereographic orthographic; do
    printf '  %-26s %s\n' "lens_$name" "$("$quality" "lens_$name.png" "v_$name.png")"
  done
  # The half panorama's half of the square, below its middle row; v360 fills the other half
  # from the half panorama's edges.
  printf '  %-26s lower half %s dB\n' "dome_equirect180 (full)" \
    "$(psnr_crop full_equirect180.png v_equirect180.png "$size:$((size / 2 - 1)):0:$((size / 2 + 1))")"
  printf '  %-26s whole square %s dB\n' frame_full "$(psnr_crop frame_full.png v_equirect.png "$size:$size:0:0")"
  # The rows of the panorama the dome shows, short of the horizon.
  printf '  %-26s upper rows %s dB\n' back_equirect "$(psnr_crop back_equirect.png v_back.png 512:120:0:0)"
  cd - >/dev/null
}

"$samples" "$work/samples" >/dev/null
ff -i "$work/samples/default.bmp" -vf scale=1024:512:flags=area "$work/sample.png"
make_skies "$work/sample.png" "$work/sample"
# v360 writes the same faces into each strip, so the strips and the face files give one picture.
for name in c6x1 c1x6 faces; do
  cmp -s "$work/sample/dome_c3x2.png" "$work/sample/dome_$name.png" ||
    echo "dome_$name.png differs from dome_c3x2.png" >&2
done

mkdir -p "$out"
rm -f "$out"/*.png
s=$work/sample
cp "$s/dome_c3x2.png" "$out/dome_cube.png"
cp "$s"/dome_equirect*.png "$s"/dome_fisheye.png "$s"/dome_stereo_*.png "$s"/lens_*.png "$s"/frame_full.png "$s"/back_equirect.png "$out"/
thumb "$s/pano.png" "$out/input_equirect.png" 256 128
thumb "$s/half.png" "$out/input_equirect180.png" 128 128
thumb "$s/c3x2.png" "$out/input_c3x2.png" 192 128
thumb "$s/c6x1.png" "$out/input_c6x1.png" 384 64
thumb "$s/c1x6.png" "$out/input_c1x6.png" 64 384
thumb "$s/fisheye.png" "$out/input_fisheye.png" 128 128
thumb "$s/stereo.png" "$out/input_stereo.png" 128 128
echo "docs/skies: $(find "$out" -name '*.png' | wc -l) pictures, $(du -cb "$out"/*.png | tail -1 | cut -f1) bytes"

if ((compare)); then
  # A smooth sky: each channel a low-order function of the direction, so that what differs is
  # the mappings, not how each filter meets the sample's sharp lines.
  dir='st(0,2*PI*X/W);st(1,PI*Y/H);st(2,sin(ld(1))*cos(ld(0)));st(3,sin(ld(1))*sin(ld(0)));st(4,cos(ld(1)))'
  ff -f lavfi -i "color=black:s=1024x512,format=rgb24" -frames:v 1 -vf \
    "geq=r='$dir;128+90*ld(2)+30*ld(3)*ld(4)':g='$dir;128+90*ld(3)-25*ld(2)*ld(2)':b='$dir;128+90*ld(4)+20*ld(2)*ld(3)'" \
    "$work/smooth.png"
  make_skies "$work/smooth.png" "$work/smooth"
  for sky in sample smooth; do
    run_v360 "$work/$sky"
    echo "v360 against the tool, $sky sky:"
    compare_skies "$work/$sky"
  done
fi
