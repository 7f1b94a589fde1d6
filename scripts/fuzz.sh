#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time each.
#   scripts/fuzz.sh BUILD_DIR SECONDS
# Seeds come from the folder fuzz/seeds/<target without "fuzz_"> beside the
# target's sources, when there is one; the corpus grows in a temporary
# folder. A crash fails the run and leaves its input in the build folder.
set -euo pipefail
build=${1:?build dir}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
targets=("$build"/bin/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/bin" >&2
  exit 1
fi
for target in "${targets[@]}"; do
  name=$(basename "$target")
  corpus=$(mktemp -d)
  for seeds in "$root"/*/fuzz/seeds/"${name#fuzz_}" "$root"/tests/fuzz/seeds/"${name#fuzz_}"; do
    [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  done
  # A target whose seeds are built in code has a generator beside it:
  # seeds_<name without "fuzz_"> DIR.
  if [ -x "$build/bin/seeds_${name#fuzz_}" ]; then
    "$build/bin/seeds_${name#fuzz_}" "$corpus"
  fi
  echo "== fuzz $name for ${seconds}s ($(ls "$corpus" | wc -l) seeds)"
  log=$(mktemp)
  status=0
  (cd "$build" && ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$corpus" >"$log" 2>&1) || status=$?
  tail -n 12 "$log"
  rm -rf "$corpus" "$log"
  if [ "$status" -ne 0 ]; then
    echo "fuzz target $name failed (status $status)" >&2
    exit "$status"
  fi
done
