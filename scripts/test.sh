#!/usr/bin/env bash
# Builds everything and runs every test, in build/ or in the folder that
# VEXORED_BUILD_DIR names (CI keeps its own, so that a developer's build/
# and its cached options stay as they are). Then names each skipped test
# with the reason it gave, and fails when a test failed.
#   scripts/test.sh
#   VEXORED_BUILD_DIR=build-ci scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
need_packages cmake ninja-build g++ libgtest-dev python3 faketime
jobs=$(build_jobs)
build=${VEXORED_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja
cmake --build "$build" -j "$jobs"

# skip_reasons JUNIT : one line for each skipped test in ctest's JUnit
# report, with the reason GoogleTest printed after "FILE:LINE: Skipped"
# (else ctest's own, e.g. "Disabled"). ctest's summary names skipped tests
# without their reasons, and --output-on-failure shows none.
skip_reasons() {
  python3 - "$1" <<'PY'
import re
import sys
import xml.etree.ElementTree as ET

lines = []
for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    skipped = case.find("skipped")
    if skipped is None:
        continue
    output = case.findtext("system-out") or ""
    found = re.search(r"^[^\n]*: Skipped\n(.*?)^\[  SKIPPED \]", output,
                      re.S | re.M)
    if found:
        reason = " ".join(found.group(1).split()) or "(no reason given)"
    else:
        reason = "(ctest: %s)" % skipped.get("message", "not run")
    lines.append("   %s: %s" % (case.get("name"), reason))
if lines:
    print("== skipped tests and why")
    print("\n".join(lines))
PY
}

junit=$(cd "$build" && pwd)/ctest-junit.xml
rm -f "$junit"
junit_args=()
# ctest writes JUnit reports from version 3.21 on. (Not through grep -q:
# under pipefail, grep leaving early can fail the pipe.)
if [[ $(ctest --help) == *--output-junit* ]]; then junit_args=(--output-junit "$junit"); fi
status=0
(cd "$build" && ctest -j "$jobs" --output-on-failure "${junit_args[@]}") || status=$?
if [ -f "$junit" ]; then
  skip_reasons "$junit" || echo "(the skipped tests' reasons could not be read from $junit)"
elif [ ${#junit_args[@]} -eq 0 ]; then
  echo "(this ctest writes no JUnit report: skipped tests are listed above without reasons)"
fi
exit "$status"
