#!/bin/sh
# Builds the BMP reader's fuzz target with clang, AddressSanitizer and UBSan, and runs it with
# the BMP suite and our regression fixtures as seed corpus.
#   fuzz/run_bmp_fuzzer.sh [seconds]        (default 1800)
# The corpus it grows and anything it finds stay under the build folder (FUZZ_BUILD_DIR,
# default build/fuzz); a crash input found there belongs in tests/fixtures/bmp/ once fixed.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-1800}
suite=${VORRELIND_BMPSUITE_DIR:-$root/../shared/bmpsuite}
build=$("$root/fuzz/build_fuzzers.sh" bmp_reader_fuzzer)

fuzzer=$(find "$build" -type f -name bmp_reader_fuzzer -perm -u+x | head -n 1)
corpus="$build/bmp-corpus"
artifacts="$build/bmp-artifacts"
mkdir -p "$corpus" "$artifacts"

seeds=""
for folder in "$suite/g" "$suite/q" "$suite/b" "$suite/x" "$root/tests/fixtures/bmp"; do
  if [ -d "$folder" ]; then seeds="$seeds $folder"; fi
done

cd "$build"
# shellcheck disable=SC2086 # the seed folders are separate arguments
exec nice "$fuzzer" "$corpus" $seeds -jobs=1 -workers=1 -max_len=70000 -rss_limit_mb=2048 \
  -timeout=30 -max_total_time="$seconds" -artifact_prefix="$artifacts/" -print_final_stats=1
