#!/usr/bin/env bash
# Builds everything in build/ and runs every test.
#   scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
need_packages cmake ninja-build g++ libgtest-dev
jobs=$(build_jobs)
cmake -S . -B build -G Ninja
cmake --build build -j "$jobs"
cd build && ctest -j "$jobs" --output-on-failure
