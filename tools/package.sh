#!/usr/bin/env bash
# Builds the Debian package of both programs: build/deb/vorrelind_<version>_<arch>.deb, which
# `apt-get install ./build/deb/vorrelind_*.deb` installs with the libraries it needs.
# Usage: tools/package.sh  (as root on a fresh Debian 12: installs what it needs)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh

# The test command's optimised build, with the window and without the tests and the benchmarks:
# no debug information, which CPack would strip.
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORRELIND_WERROR=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DVORRELIND_TESTS=OFF -DVORRELIND_BENCH=OFF
cmake --build build/package -j "$(nproc)"
cpack --config build/package/CPackConfig.cmake -B build/package/cpack
# The package alone in its folder, which is also all a container build needs to be sent.
rm -rf build/deb
mkdir -p build/deb
mv build/package/cpack/vorrelind_*.deb build/deb/
ls build/deb/vorrelind_*.deb
