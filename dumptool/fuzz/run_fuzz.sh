#!/bin/sh
# Runs a built fuzz target of the dump tool for a while over a fresh corpus:
# the builder's seed files, the committed seeds and the regression inputs.
# Builds nothing. Inputs that crash are kept in the artifact directory.
#
# usage: run_fuzz.sh FUZZ_BINARY SEED_MAKER [SECONDS]
#   FUZZ_BINARY  e.g. build-fuzz/bin/fuzz_dumptool_walk
#   SEED_MAKER   e.g. build-fuzz/bin/kelvexro_fuzz_seeds
#   SECONDS      total fuzzing time, default 120
# environment: FUZZ_ARTIFACTS  where crash inputs go (default ./fuzz-artifacts)
#              FUZZ_JOBS       parallel fuzzing processes (default 1)
set -eu

if [ $# -lt 2 ]; then
  echo "usage: $0 FUZZ_BINARY SEED_MAKER [SECONDS]" >&2
  exit 2
fi
fuzz=$1
seed_maker=$2
seconds=${3:-120}
jobs=${FUZZ_JOBS:-1}
here=$(cd "$(dirname "$0")" && pwd)
artifacts=${FUZZ_ARTIFACTS:-$PWD/fuzz-artifacts}

corpus=$(mktemp -d "${TMPDIR:-/tmp}/kelvexro-corpus.XXXXXX")
trap 'rm -rf "$corpus"' EXIT INT TERM
mkdir -p "$artifacts"

"$seed_maker" "$corpus"
for dir in "$here/seeds" "$here/regressions"; do
  if [ -d "$dir" ]; then
    find "$dir" -type f ! -name '*.md' -exec cp {} "$corpus/" \;
  fi
done

if [ "$jobs" -gt 1 ]; then
  fork="-fork=$jobs"
else
  fork=""
fi
# shellcheck disable=SC2086
"$fuzz" $fork -max_total_time="$seconds" -max_len=32768 -timeout=20 \
  -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$corpus"
