#!/bin/sh
# Builds the JPEG reader's fuzz target with clang, AddressSanitizer and UBSan, and runs it with
# the seed writer's files and any kept findings as seed corpus.
#   fuzz/run_jpeg_fuzzer.sh [seconds]        (default 600)
# The corpus it grows and anything it finds stay under the build folder (FUZZ_BUILD_DIR,
# default build/fuzz); a crash input found there belongs in tests/fixtures/jpeg/ once fixed.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
build=$("$root/fuzz/build_fuzzers.sh" jpeg_fuzzer jpeg_seed_writer)

seeds="$build/jpeg-seeds"
mkdir -p "$seeds"
"$(find "$build" -type f -name jpeg_seed_writer -perm -u+x | head -n 1)" "$seeds"

fuzzer=$(find "$build" -type f -name jpeg_fuzzer -perm -u+x | head -n 1)
corpus="$build/jpeg-corpus"
artifacts="$build/jpeg-artifacts"
mkdir -p "$corpus" "$artifacts"
extra=""
if [ -d "$root/tests/fixtures/jpeg" ]; then extra="$root/tests/fixtures/jpeg"; fi

cd "$build"
# shellcheck disable=SC2086 # the kept findings are one more seed folder when present
exec nice "$fuzzer" "$corpus" "$seeds" $extra -jobs=1 -workers=1 -max_len=16384 \
  -rss_limit_mb=2048 -timeout=10 -max_total_time="$seconds" -artifact_prefix="$artifacts/" \
  -print_final_stats=1
