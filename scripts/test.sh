#!/usr/bin/env bash
# Builds everything and runs every test, in build/ or in the folder that
# VEXORED_BUILD_DIR names (CI keeps its own, so that a developer's build/
# and its cached options stay as they are).
#   scripts/test.sh
#   VEXORED_BUILD_DIR=build-ci scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
need_packages cmake ninja-build g++ libgtest-dev
jobs=$(build_jobs)
build=${VEXORED_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja
cmake --build "$build" -j "$jobs"
cd "$build" && ctest -j "$jobs" --output-on-failure
