#!/bin/sh
# Builds the icon and metafile readers' fuzz targets with clang, AddressSanitizer and UBSan, and
# runs them one after the other (or only the one named) with the files the tests write, and any
# kept findings, as seed corpus.
#   fuzz/run_picture_fuzzers.sh [seconds each] [icon|metafile]      (default 600, both)
# Corpora and findings stay under the build folder (FUZZ_BUILD_DIR, default
# build/fuzz); a crash input belongs in tests/fixtures/icons/ or
# tests/fixtures/metafiles/ once fixed.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
only=${2:-}
build=$("$root/fuzz/build_fuzzers.sh" icon_fuzzer metafile_fuzzer picture_seed_writer)

seeds="$build/picture-seeds"
mkdir -p "$seeds/icons" "$seeds/metafiles"
"$(find "$build" -type f -name picture_seed_writer -perm -u+x | head -n 1)" \
  "$seeds/icons" "$seeds/metafiles"

run() {
  reader=$1
  kept=$2
  fuzzer=$(find "$build" -type f -name "${reader}_fuzzer" -perm -u+x | head -n 1)
  corpus="$build/$reader-corpus"
  artifacts="$build/$reader-artifacts"
  mkdir -p "$corpus" "$artifacts"
  extra=""
  if [ -d "$root/tests/fixtures/$kept" ]; then extra="$root/tests/fixtures/$kept"; fi
  # shellcheck disable=SC2086 # the kept findings are one more seed folder when present
  (cd "$build" && nice "$fuzzer" "$corpus" "$seeds/$kept" $extra -jobs=1 -workers=1 \
    -max_len=65536 -rss_limit_mb=2048 -timeout=10 -max_total_time="$seconds" \
    -artifact_prefix="$artifacts/" -print_final_stats=1)
}

if [ -z "$only" ] || [ "$only" = icon ]; then run icon icons; fi
if [ -z "$only" ] || [ "$only" = metafile ]; then run metafile metafiles; fi
