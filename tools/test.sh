#!/usr/bin/env bash
# Builds everything and runs every test: once in an optimised, warnings-as-errors build without
# the window, once with the window in an AddressSanitizer/UBSan build.
# Usage: tools/test.sh  (as root on a fresh Debian 12: installs what it needs)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

# Compile time is most of this command's time, so each build is made once and no larger than it
# needs: no debug information in the optimised build, line tables only (-g1: every sanitizer
# report keeps its file and line) in the other; the window and its Qt controls, mostly glue
# around Qt, are built and tested under the sanitizers only; -Og compiles the tests' large
# bodies faster than -O1 and runs them about as fast. build/check is this command's own: the
# start command and the benchmarks use build/release; no test runs a benchmark, so neither build
# compiles them.
cmake -S . -B build/check -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORRELIND_WERROR=ON \
  -DVORRELIND_GUI=OFF -DVORRELIND_BENCH=OFF \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
cmake --build build/check -j "$jobs"
ctest --test-dir build/check --output-on-failure -j "$jobs"

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORRELIND_WERROR=ON \
  -DCMAKE_C_FLAGS_DEBUG="-g1 -Og" -DCMAKE_CXX_FLAGS_DEBUG="-g1 -Og" \
  -DVORRELIND_SANITIZE=ON -DVORRELIND_BENCH=OFF
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan --output-on-failure -j "$jobs"
