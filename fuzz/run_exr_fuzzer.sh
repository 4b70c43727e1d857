#!/bin/sh
# Builds the OpenEXR reader's fuzz target with clang, AddressSanitizer and UBSan, and runs it
# with small files of every layout (written by exr_seed_writer) and the kept findings as seeds.
#   fuzz/run_exr_fuzzer.sh [seconds]        (default 600)
# Corpus and findings stay under the build folder (FUZZ_BUILD_DIR, default build/fuzz); a crash
# input belongs in tests/fixtures/exr/ once fixed.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
build=$("$root/fuzz/build_fuzzers.sh" exr_fuzzer exr_seed_writer)

seeds="$build/exr-seeds"
mkdir -p "$seeds"
"$(find "$build" -type f -name exr_seed_writer -perm -u+x | head -n 1)" "$seeds"

fuzzer=$(find "$build" -type f -name exr_fuzzer -perm -u+x | head -n 1)
corpus="$build/exr-corpus"
artifacts="$build/exr-artifacts"
mkdir -p "$corpus" "$artifacts"
extra=""
if [ -d "$root/tests/fixtures/exr" ]; then extra="$root/tests/fixtures/exr"; fi

cd "$build"
# shellcheck disable=SC2086 # the kept findings are one more seed folder when present
exec nice "$fuzzer" "$corpus" "$seeds" $extra -jobs=1 -workers=1 -max_len=8192 \
  -rss_limit_mb=2048 -timeout=30 -max_total_time="$seconds" -artifact_prefix="$artifacts/" \
  -print_final_stats=1
