#!/bin/sh
# Builds the PNG reader's fuzz target with clang, AddressSanitizer and UBSan, and runs it with
# seeds libpng writes (every colour type and depth, interlaced, tRNS, ICC) and our regression
# fixtures as seed corpus.
#   fuzz/run_png_fuzzer.sh [seconds]        (default 600)
# The corpus it grows and anything it finds stay under the build folder (FUZZ_BUILD_DIR,
# default build/fuzz); a crash input found there belongs in tests/fixtures/png/ once fixed.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
build=$("$root/fuzz/build_fuzzers.sh" png_fuzzer png_seed_writer)

fuzzer=$(find "$build" -type f -name png_fuzzer -perm -u+x | head -n 1)
corpus="$build/png-corpus"
artifacts="$build/png-artifacts"
seeds="$build/png-seeds"
mkdir -p "$corpus" "$artifacts" "$seeds"
"$(find "$build" -type f -name png_seed_writer -perm -u+x | head -n 1)" "$seeds" >&2

extra=""
if [ -d "$root/tests/fixtures/png" ]; then extra="$root/tests/fixtures/png"; fi
cd "$build"
# shellcheck disable=SC2086 # the kept findings are one more seed folder when present
exec nice "$fuzzer" "$corpus" "$seeds" $extra -jobs=1 -workers=1 -max_len=65536 \
  -rss_limit_mb=2048 -timeout=30 -max_total_time="$seconds" -artifact_prefix="$artifacts/" \
  -print_final_stats=1
