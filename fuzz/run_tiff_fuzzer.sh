#!/bin/sh
# Builds the TIFF reader's fuzz target with clang, AddressSanitizer and UBSan, and runs it with
# the seeds tiff_seed_writer makes and the kept findings as seed corpus.
#   fuzz/run_tiff_fuzzer.sh [seconds]        (default 600)
# The corpus it grows and anything it finds stay under the build folder (FUZZ_BUILD_DIR, default
# build/fuzz); a crash input found there belongs in tests/fixtures/tiff/ once fixed.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
build=$("$root/fuzz/build_fuzzers.sh" tiff_fuzzer tiff_seed_writer)

seeds="$build/tiff-seeds"
mkdir -p "$seeds"
"$(find "$build" -type f -name tiff_seed_writer -perm -u+x | head -n 1)" "$seeds"

fuzzer=$(find "$build" -type f -name tiff_fuzzer -perm -u+x | head -n 1)
corpus="$build/tiff-corpus"
artifacts="$build/tiff-artifacts"
mkdir -p "$corpus" "$artifacts"
extra=""
if [ -d "$root/tests/fixtures/tiff" ]; then extra="$root/tests/fixtures/tiff"; fi

cd "$build"
# shellcheck disable=SC2086 # the kept findings are one more seed folder when present
exec nice "$fuzzer" "$corpus" "$seeds" $extra -jobs=1 -workers=1 -max_len=65536 \
  -rss_limit_mb=2048 -timeout=30 -max_total_time="$seconds" -artifact_prefix="$artifacts/" \
  -print_final_stats=1
