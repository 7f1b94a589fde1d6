#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time each.
#   scripts/fuzz.sh BUILD_DIR SECONDS
# Seeds come from tests/fuzz/seeds/<target without "fuzz_">; the dump
# tool's walk has its own runner (dumptool/fuzz/run_fuzz.sh). The corpus
# grows in a temporary folder. A crash fails the run and leaves its input
# in the build folder.
set -euo pipefail
# Absolute, because each target runs from inside the build folder.
build=$(cd "${1:?build dir}" && pwd)
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
targets=("$build"/bin/fuzz_config "$build"/bin/fuzz_dumptool_walk
         "$build"/bin/fuzz_record_list "$build"/bin/fuzz_report)
for target in "${targets[@]}"; do
  [ -x "$target" ] || { echo "no fuzz target $target" >&2; exit 1; }
done
for target in "${targets[@]}"; do
  name=$(basename "$target")
  # The dump tool's walk has a runner of its own: seeds built in code, the
  # regression inputs, and longer inputs for whole pages.
  if [ "$name" = fuzz_dumptool_walk ]; then
    echo "== fuzz $name for ${seconds}s"
    FUZZ_ARTIFACTS="$build/fuzz-artifacts" "$root/dumptool/fuzz/run_fuzz.sh" \
      "$target" "$build/bin/kelvexro_fuzz_seeds" "$seconds"
    continue
  fi
  corpus=$(mktemp -d)
  cp -r "$root/tests/fuzz/seeds/${name#fuzz_}"/. "$corpus"/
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
