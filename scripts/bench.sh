#!/usr/bin/env bash
# Builds an optimized vexored and kelvexro and runs the benchmark.
#   scripts/bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXORED_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)"
build-release/bin/vexored_bench build-release/bin "${1:-7}"
