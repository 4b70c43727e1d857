#!/usr/bin/env bash
# Builds the program, makes the sample texture and canvases, and starts the window there.
# Usage: tools/start.sh  (as root on a fresh Debian 12: installs what it needs)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)" --target vorrelind vorrelind-samples

run=build/run
mkdir -p "$run"
build/release/tools/vorrelind-samples "$run"
cd "$run"
exec ../release/window/vorrelind
