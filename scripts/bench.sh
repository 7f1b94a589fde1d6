#!/usr/bin/env bash
# Builds optimized, static programs and runs the benchmark.
#   scripts/bench.sh [RUNS]
# Counts, where the tools are installed: instructions with perf (linux-perf)
# or, where perf cannot count (a virtual machine without its counters),
# valgrind's callgrind; system calls with strace. Each missing tool is named
# on one line of the output, and the rest runs without it.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
need_packages cmake ninja-build g++
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXORED_TESTS=OFF \
  -DVEXORED_STATIC=ON >/dev/null
cmake --build build-release -j "$(build_jobs)" \
  --target vexored kelvexro make_demo_game lean_copy vexored_bench
build-release/bin/vexored_bench build-release/bin "${1:-7}"
