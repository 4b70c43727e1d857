#!/usr/bin/env bash
# Builds everything and runs every test: once in a warnings-as-errors build, once in an
# AddressSanitizer/UBSan build.
# Usage: tools/test.sh  (as root on a fresh Debian 12: installs what it needs)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

# No debug information in these builds: it is most of their compile time, and -g1 keeps the
# file and line of every sanitizer report.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORRELIND_WERROR=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

# -O1 keeps the sanitizers' reports exact enough and runs the tests several times faster than -O0.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORRELIND_WERROR=ON \
  -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
  -DVORRELIND_SANITIZE=ON -DVORRELIND_BENCH=OFF
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan --output-on-failure -j "$jobs"
