#!/bin/sh
# Configures (once) and builds the named fuzz targets with clang, AddressSanitizer and UBSan in
# one build folder shared by every fuzz script, and prints that folder.
#   fuzz/build_fuzzers.sh TARGET...      (folder: FUZZ_BUILD_DIR, default build/fuzz)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORRELIND_FUZZ=ON -DVORRELIND_GUI=OFF \
    -DVORRELIND_BENCH=OFF -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >&2
fi
cmake --build "$build" --target "$@" -j2 >&2
echo "$build"
