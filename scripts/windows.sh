#!/usr/bin/env bash
# The Windows programs: cross-builds VEXORED.EXE, KELVEXRO.EXE and the unit
# tests with mingw-w64, then runs them under wine in a fresh wine prefix:
# the unit tests (the POSIX-only ones are not built for Windows), a start
# without configuration and a whole run in a demo game directory; last it
# packs vexored-<version>-win64.zip and checks what the zip holds.
# Installs the cross compiler, wine and the GoogleTest sources from Debian's
# packages when they are missing. Needs no display.
#
#   scripts/windows.sh            build dir build-win, host tools in build-win-host
#   WINDOWS_TESTS=0 scripts/windows.sh    skips the unit tests
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

. scripts/packages.sh
jobs=$(build_jobs)
build=$root/build-win
host=$root/build-win-host
gtest=$root/build-win-gtest
toolchain=$root/cmake/mingw-w64-x86_64.cmake

now() { date +%s.%N; }
seconds_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
start=$(now)
phase_name=""
phase_start=$start
phase() {  # phase [NAME] : ends the current phase with its time, starts NAME
  [ -n "$phase_name" ] && echo "   $phase_name: $(seconds_since "$phase_start") s"
  phase_name=${1:-}
  phase_start=$(now)
  [ -n "$phase_name" ] && echo "== windows: $phase_name"
  return 0
}
fail() { echo "windows: FAILED: $*" >&2; exit 1; }

phase "packages"
need_packages g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 googletest \
  cmake ninja-build unzip >/dev/null
phase "wine prefix"

# A fresh prefix of our own; its wineserver is stopped at the end.
export WINEDEBUG=-all
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/vexored-wine.XXXXXX")
export WINEPREFIX
work=$(mktemp -d "${TMPDIR:-/tmp}/vexored-win-run.XXXXXX")
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX" "$work"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1 || fail "wineboot -i"
wine_run() { wine "$@" 2>/dev/null; }  # wine's own notes go to stderr
phase "cross-build"

tests=${WINDOWS_TESTS:-1}
# Tests to leave out of the run under wine (none now); a colon-separated
# GoogleTest pattern list.
windows_exclude=${WINDOWS_TEST_EXCLUDE-}
gtest_args=(-DVEXORED_TESTS=OFF)
if [ "$tests" = 1 ]; then
  # GoogleTest for Windows, from the Debian sources, built once.
  if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
    { cmake -S /usr/src/googletest -B "$gtest" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
        -DCMAKE_INSTALL_PREFIX="$gtest/install" &&
      cmake --build "$gtest" -j "$jobs" &&
      cmake --install "$gtest"; } >"$work/gtest.log" 2>&1 ||
      { cat "$work/gtest.log"; fail "GoogleTest for Windows"; }
  fi
  gtest_args=(-DVEXORED_TESTS=ON -DGTest_DIR="$gtest/install/lib/cmake/GTest")
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" "${gtest_args[@]}" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "configure $build"; }
# The programs and the unit tests only: the host tools are not shipped.
targets=(vexored kelvexro)
if [ "$tests" = 1 ]; then
  targets+=(platform_tests run_tests gamedata_tests events_tests driver_tests
            kelvexro_tests test_program)
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; fail "cross-build"; }
for exe in VEXORED.EXE KELVEXRO.EXE; do
  [ -f "$build/bin/$exe" ] || fail "$exe was not built"
  # Linked statically: only system DLLs may be named.
  dlls=$(x86_64-w64-mingw32-objdump -p "$build/bin/$exe" | sed -n 's/.*DLL Name: //p' |
         tr 'A-Z' 'a-z' | grep -v -x -E 'kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll' || true)
  [ -z "$dlls" ] || fail "$exe needs $dlls"
done

if [ "$tests" = 1 ]; then
  phase "unit tests under wine"
  for t in "${targets[@]}"; do
    case $t in *_tests) ;; *) continue ;; esac
    echo "   $t.exe"
    (cd "$build" && wine_run "bin/$t.exe" --gtest_brief=1 --gtest_filter="-$windows_exclude" |
       grep -v '^Running main') ||
      fail "$t.exe"
  done
fi

phase "start without configuration"
mkdir "$work/empty"
status=0
(cd "$work/empty" && wine_run "$build/bin/VEXORED.EXE" >"$work/empty.out") || status=$?
[ "$status" = 0 ] || fail "VEXORED.EXE without KELVEXOR.CFG ended with $status"
grep -q -a 'Cannot find Config file! (looked for .*KELVEXOR.CFG)' "$work/empty/VEXOR.ERR" ||
  fail "VEXORED.EXE without KELVEXOR.CFG did not say so in VEXOR.ERR"

phase "run in a demo game directory"
# The demo game comes from the host's make_demo_game.
{ cmake -S . -B "$host" -G Ninja -DVEXORED_TESTS=OFF &&
  cmake --build "$host" -j "$jobs" --target make_demo_game; } >"$work/host.log" 2>&1 ||
  { cat "$work/host.log"; fail "host build of make_demo_game"; }
game=$work/game
mkdir "$game"
"$host/bin/make_demo_game" "$game" --kelvexro "$build/bin/KELVEXRO.EXE" >/dev/null ||
  fail "make_demo_game $game"
find_in_game() { find "$game" -maxdepth 2 -iname "$1" -print -quit; }
if [ -z "$(find_in_game HVSTW.CFG)" ]; then
  echo "   SKIPPED: make_demo_game wrote no game directory (no HVSTW.CFG in $game)"
else
  for sample in KELVEXOR.CFG KELVEXOR.IBM; do
    if [ -z "$(find_in_game "$sample")" ] && [ -f "samples/$sample" ]; then
      cp "samples/$sample" "$game/"
    fi
  done
  cp "$build/bin/KELVEXRO.EXE" "$game/"
  status=0
  (cd "$game" && wine_run "$build/bin/VEXORED.EXE" >"$work/run.out") || status=$?
  if [ "$status" != 0 ]; then
    cat "$work/run.out"
    fail "VEXORED.EXE in the demo game ended with $status"
  fi
  [ -f "$game/VEXOR.ERR" ] || fail "no VEXOR.ERR"
  if [ -s "$game/VEXOR.ERR" ]; then
    cat "$game/VEXOR.ERR"
    fail "VEXOR.ERR is not empty"
  fi
  log=$(find_in_game HVSTW.LOG)
  [ -n "$log" ] || fail "no HVSTW.LOG"
  grep -q -a '^\*\*\*\*\*\*\* VEXORED Starting \*\*\*\*\*\*\*\*\*\*' "$log" ||
    fail "HVSTW.LOG lacks the Starting line"
  grep -q -a '^\*\*\*\*\*\*\* VEXORED Complete \*\*\*\*\*\*\*\*\*\*' "$log" ||
    fail "HVSTW.LOG lacks the Complete line"
  [ -n "$(find_in_game KELTEMP.DAT)" ] || fail "KELVEXRO.EXE wrote no KELTEMP.DAT"
  echo "   VEXORED.EXE ran the demo game: exit 0, VEXOR.ERR empty, HVSTW.LOG and KELTEMP.DAT written"
fi

phase "end-to-end tests under wine"
# The native end-to-end tests, built against the Windows programs: each run
# of vexored and of the dump tool goes through wine.
e2e=$root/build-wine-e2e
{ cmake -S . -B "$e2e" -G Ninja -DVEXORED_WINE_PROGRAMS="$build/bin" &&
  cmake --build "$e2e" -j "$jobs" --target e2e_tests_wine; } >"$work/e2e.log" 2>&1 ||
  { cat "$work/e2e.log"; fail "build of e2e_tests_wine"; }
status=0
(cd "$e2e" && "$e2e/bin/e2e_tests_wine" >"$work/e2e.out" 2>&1) || status=$?
grep -E '^\[  (PASSED|FAILED|SKIPPED) ' "$work/e2e.out" | sed 's/^/   /'
if [ "$status" != 0 ]; then
  grep -v '^\[ *\(RUN\|OK\) ' "$work/e2e.out" | tail -n 60
  fail "end-to-end tests under wine"
fi

phase "package"
# cpack packs what the install rules name, from the programs built above.
rm -f "$build"/vexored-*-win64.zip
(cd "$build" && cpack -G ZIP >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
zip=$(ls "$build"/vexored-*-win64.zip)
listing=$(unzip -Z1 "$zip")
expected=(VEXORED.EXE KELVEXRO.EXE README.md samples/KELVEXOR.CFG samples/KELVEXOR.IBM)
for f in "${expected[@]}"; do
  grep -q -x "[^/]*/$f" <<<"$listing" || fail "$zip lacks $f"
done
echo "   $(basename "$zip"): ${expected[*]}"

phase
echo "== windows: passed in $(seconds_since "$start") s"
