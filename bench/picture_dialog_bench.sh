#!/usr/bin/env bash
# The picture dialog after a 16384 x 8192 PNG texture was loaded: the time until it appears and
# until its preview shows the texture, five runs. The texture is made once and kept in
# ${TMPDIR:-/tmp}. The machine's load is printed first: it is shared.
# Usage: bench/picture_dialog_bench.sh [BUILD_DIR] [TEXTURE]   (default build/release; a GUI build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
texture=${2:-${TMPDIR:-/tmp}/vorrelind-dialog-bench-16384.png}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target picture_dialog_bench
echo "load before: $(uptime)"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bench/picture_dialog_bench" "$texture"
