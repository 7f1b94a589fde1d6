#!/usr/bin/env bash
# The Windows programs: cross-builds the 32-bit VEXORED.EXE, KELVEXRO.EXE
# and the unit tests with mingw-w64 (cmake/mingw-w64-i686.cmake), checks
# that the programs import nothing beyond platform/windows_imports.txt,
# then runs them under wine in a fresh 32-bit prefix (WINEARCH=win32, like
# a 32-bit Windows): the unit tests (the POSIX-only ones are not built for
# Windows), a start without configuration, a whole night in a demo game,
# the end-to-end suite and the power-cut explorer on runs that the Windows
# program recorded (tests/program/record_runs.cpp). Last it packs
# vexored-<version>-win32.zip, checks what it holds, unpacks it into a demo
# game and runs a night there in a fresh 64-bit prefix, where the programs
# run as on a 64-bit Windows (WOW64).
#
# There is no 64-bit build: the 32-bit programs serve every case. A 32-bit
# Windows is where the board's DOS doors run natively, so it needs them; a
# 64-bit Windows runs them as it runs any 32-bit program, and they need
# neither more memory nor larger files than a 32-bit program may have. So
# one build is tested here and one zip is released, and the night in the
# 64-bit prefix covers the way 64-bit Windows runs it.
#
# Installs the cross compiler, wine (wine32 from the i386 architecture, and
# wine64 for the 64-bit prefix), the GoogleTest sources and what the host
# tools need from Debian's packages when they are missing. Needs no display.
#
#   scripts/windows.sh            build dir build-win, host tools in build-win-host
#   WINDOWS_TESTS=0 scripts/windows.sh    skips the unit tests
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

. scripts/packages.sh
. scripts/release_checks.sh
jobs=$(build_jobs)
build=$root/build-win
host=$root/build-win-host
gtest=$root/build-win-gtest
toolchain=$root/cmake/mingw-w64-i686.cmake
imports_list=$root/platform/windows_imports.txt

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
need_architecture i386
need_packages g++-mingw-w64-i686-win32 wine wine32:i386 wine64 googletest \
  cmake ninja-build g++ libgtest-dev unzip >/dev/null
# Debian puts no wine64 on the search path.
wine64_loader=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -x "$wine64_loader" ] || fail "no wine64 ($wine64_loader)"

phase "wine prefixes"
# Fresh prefixes of our own; their wineservers are stopped at the end.
export WINEDEBUG=-all
work=$(mktemp -d "${TMPDIR:-/tmp}/vexored-win-run.XXXXXX")
prefix32=$work/wine-win32
prefix64=$work/wine-win64
cleanup() {
  for p in "$prefix32" "$prefix64"; do
    if [ -d "$p" ]; then WINEPREFIX=$p wineserver -k >/dev/null 2>&1 || true; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
WINEPREFIX=$prefix32 WINEARCH=win32 wineboot -i >/dev/null 2>&1 || fail "wineboot -i (win32)"
[ -d "$prefix32/drive_c/windows/system32" ] && [ ! -d "$prefix32/drive_c/windows/syswow64" ] ||
  fail "$prefix32 is not a 32-bit prefix"
WINEPREFIX=$prefix64 WINEARCH=win64 "$wine64_loader" wineboot -i >/dev/null 2>&1 ||
  fail "wineboot -i (win64)"
[ -d "$prefix64/drive_c/windows/syswow64" ] || fail "$prefix64 is not a 64-bit prefix"
# Everything runs in the 32-bit prefix but the last night; the end-to-end
# tests start wine themselves and find it here too.
export WINEPREFIX=$prefix32
wine_run() { wine "$@" 2>/dev/null; }  # wine's own notes go to stderr

phase "cross-build"
# CMake keeps the compiler it found first: a folder made with another
# toolchain (the former 64-bit build) is made anew.
for dir in "$build" "$gtest"; do
  if [ -f "$dir/CMakeCache.txt" ] &&
     ! grep -q -x -F "CMAKE_TOOLCHAIN_FILE:FILEPATH=$toolchain" "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
done
tests=${WINDOWS_TESTS:-1}
# Tests to leave out of the run under wine (none now); a colon-separated
# GoogleTest pattern list.
windows_exclude=${WINDOWS_TEST_EXCLUDE-}
gtest_args=(-DVEXORED_TESTS=OFF)
if [ "$tests" = 1 ]; then
  # GoogleTest for Windows, from the Debian sources, built once. The
  # toolchain's thread model has no std::mutex; the header stands in for
  # the one class that needs it (CMakeLists.txt gives the tests the same).
  if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
    { cmake -S /usr/src/googletest -B "$gtest" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_FLAGS="-include $root/cmake/gtest_notification.h" \
        -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
        -DCMAKE_INSTALL_PREFIX="$gtest/install" &&
      cmake --build "$gtest" -j "$jobs" &&
      cmake --install "$gtest"; } >"$work/gtest.log" 2>&1 ||
      { cat "$work/gtest.log"; fail "GoogleTest for Windows"; }
  fi
  gtest_args=(-DVEXORED_TESTS=ON -DGTest_DIR="$gtest/install/lib/cmake/GTest")
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXORED_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" "${gtest_args[@]}" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "configure $build"; }
# The programs and the unit tests only: the host tools are not shipped.
targets=(vexored kelvexro)
if [ "$tests" = 1 ]; then
  targets+=(platform_tests run_tests gamedata_tests events_tests driver_tests
            kelvexro_tests test_program record_runs)
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; fail "cross-build"; }

phase "imports"
# Linked statically, the programs import only from system DLLs, and only
# functions that a person has checked exist on the oldest Windows we serve.
imports() {  # imports EXE : its imports as dll!function, one a line, sorted
  i686-w64-mingw32-objdump -p "$1" | awk '
    /^\tDLL Name: / { dll = tolower($3); next }
    /^[ \t]*$/ { dll = ""; next }
    dll != "" && /^\t[0-9a-f]+\t/ { print dll "!" $NF }' | LC_ALL=C sort -u
}
# The PE header names the oldest Windows that may load a program, as its
# system and subsystem versions; Windows XP is 5.1.
loads_on_xp() {  # loads_on_xp EXE KIND : prints KIND's version; KIND is OSystem or Subsystem
  i686-w64-mingw32-objdump -p "$1" | awk -v kind="$2" '
    $1 == "Major" kind "Version" { major = $2 }
    $1 == "Minor" kind "Version" { minor = $2 }
    END { printf "%d.%d\n", major, minor
          exit !(major != "" && (major < 5 || (major == 5 && minor <= 1))) }'
}
listed=$(grep -v -e '^#' -e '^[[:space:]]*$' "$imports_list")
LC_ALL=C sort -c -u <<<"$listed" 2>/dev/null ||
  fail "$imports_list is not sorted (LC_ALL=C sort -u)"
imported=""
unlisted=0
for exe in VEXORED.EXE KELVEXRO.EXE; do
  [ -f "$build/bin/$exe" ] || fail "$exe was not built"
  for kind in OSystem Subsystem; do
    asks=$(loads_on_xp "$build/bin/$exe" "$kind") ||
      fail "$exe asks for Windows $asks or later ($kind version in its PE header)"
  done
  found=$(imports "$build/bin/$exe")
  [ -n "$found" ] || fail "objdump found no imports in $exe"
  while read -r f; do
    echo "   $exe imports $f, which is not on the list" >&2
    unlisted=1
  done < <(LC_ALL=C comm -23 <(echo "$found") <(echo "$listed"))
  imported+="$found"$'\n'
done
[ "$unlisted" = 0 ] ||
  fail "imports missing from $imports_list: check that each exists on Windows XP, then add it"
imported=$(LC_ALL=C sort -u <<<"${imported%$'\n'}")
gone=$(LC_ALL=C comm -13 <(echo "$imported") <(echo "$listed"))
[ -z "$gone" ] || echo "   listed but no longer imported (may be removed):" $gone
echo "   $(wc -l <<<"$imported") imports, all on the list; no PE header asks for a Windows after XP"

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
# A folder that holds no game: VEXORED.EXE says so, ends with 0 and makes
# no file there (its console lines are cut at 79 columns, so the words are
# read with the line ends taken out).
mkdir "$work/empty"
status=0
(cd "$work/empty" && wine_run "$build/bin/VEXORED.EXE" >"$work/empty.out") || status=$?
[ "$status" = 0 ] || fail "VEXORED.EXE without KELVEXOR.CFG ended with $status"
tr -s ' \r\n' ' ' <"$work/empty.out" | grep -q -a 'Cannot find Config file! .* holds no game' ||
  fail "VEXORED.EXE without KELVEXOR.CFG did not say that the folder holds no game"
left=$(ls -A "$work/empty")
[ -z "$left" ] || fail "VEXORED.EXE without KELVEXOR.CFG left files behind:" $left

phase "host tools"
# The demo games come from the host's make_demo_game; the end-to-end tests
# are the native ones, built against the Windows programs: each run of
# vexored and of the dump tool goes through wine.
{ cmake -S . -B "$host" -G Ninja -DVEXORED_TESTS=ON -DVEXORED_WINE_PROGRAMS="$build/bin" &&
  cmake --build "$host" -j "$jobs" --target make_demo_game e2e_tests_wine \
    power_cut_tests; } >"$work/host.log" 2>&1 ||
  { cat "$work/host.log"; fail "host build of make_demo_game and the tests"; }

# night GAME : runs VEXORED.EXE in the game directory GAME, where both
# programs lie, as the board's nightly event does, and checks that the
# night was whole.
night() {
  local game=$1 status=0 log
  (cd "$game" && wine_run ./VEXORED.EXE >"$game.out") || status=$?
  if [ "$status" != 0 ]; then
    cat "$game.out"
    fail "VEXORED.EXE in $game ended with $status"
  fi
  [ -f "$game/VEXOR.ERR" ] || fail "no VEXOR.ERR in $game"
  if [ -s "$game/VEXOR.ERR" ]; then
    cat "$game/VEXOR.ERR"
    fail "VEXOR.ERR in $game is not empty"
  fi
  log=$(find "$game" -maxdepth 2 -iname HVSTW.LOG -print -quit)
  [ -n "$log" ] || fail "no HVSTW.LOG in $game"
  grep -q -a '^\*\*\*\*\*\*\* VEXORED Starting \*\*\*\*\*\*\*\*\*\*' "$log" ||
    fail "$log lacks the Starting line"
  grep -q -a '^\*\*\*\*\*\*\* VEXORED Complete \*\*\*\*\*\*\*\*\*\*' "$log" ||
    fail "$log lacks the Complete line"
  [ -f "$game/KELTEMP.DAT" ] || fail "KELVEXRO.EXE wrote no KELTEMP.DAT in $game"
  echo "   a whole night: exit 0, VEXOR.ERR empty, HVSTW.LOG and KELTEMP.DAT written"
}

phase "night in a demo game"
game=$work/game
mkdir "$game"
"$host/bin/make_demo_game" "$game" --kelvexro "$build/bin/KELVEXRO.EXE" >/dev/null ||
  fail "make_demo_game $game"
cp "$build/bin/VEXORED.EXE" "$game/"
night "$game"

phase "end-to-end tests under wine"
# One wine server for the whole suite: by default it ends a few seconds
# after its last program, and a program started in that moment (the suite
# starts hundreds, one after the other) loses its connection to it. Not
# before: the programs that a kept server keeps running would hold the
# build's test listings open. The server of the steps before ends first.
wineserver -w
wineserver -p
status=0
(cd "$host" && "$host/bin/e2e_tests_wine" >"$work/e2e.out" 2>&1) || status=$?
grep -E '^\[  (PASSED|FAILED|SKIPPED) ' "$work/e2e.out" | sed 's/^/   /'
if [ "$status" != 0 ]; then
  grep -v '^\[ *\(RUN\|OK\) ' "$work/e2e.out" | tail -n 60
  fail "end-to-end tests under wine"
fi

if [ "$tests" = 1 ]; then
  phase "power cuts of the Windows program's runs"
  # record_runs.exe runs nights and an undo through the Windows file layer
  # and writes down each change as that layer reports it (how each file
  # was flushed, each rename written through); the explorer then makes
  # every state a power cut may leave of them under the Windows rules and
  # starts on each.
  runs=$work/runs
  mkdir "$runs"
  for run in FirstNight SecondNight NightWhoseCommitFails Undo; do
    # A run that stops ends with its own status; the status file says that
    # it was recorded whole.
    (cd "$runs" && WINEDEBUG=-all wine "$build/bin/record_runs.exe" \
       "$(winepath -w "$runs")" "$(winepath -w "$build/bin/KELVEXRO.EXE")" "$run" \
       >/dev/null 2>"$work/record.err") || true
    [ -f "$runs/$run/status" ] || { cat "$work/record.err"; fail "record_runs.exe did not record $run"; }
  done
  # Each run's states in a process of its own, side by side.
  pids=()
  for run in FirstNight SecondNight NightWhoseCommitFails Undo; do
    (cd "$host" && VEXORED_RECORDED_RUNS=$runs "$host/bin/power_cut_tests" \
       --gtest_filter="Windows/RecordedRuns.*/$run" >"$work/power_cut.$run.out" 2>&1) &
    pids+=($!)
  done
  status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  for run in FirstNight SecondNight NightWhoseCommitFails Undo; do
    out=$work/power_cut.$run.out
    grep -E '^\[ (figures|  PASSED|  FAILED|  SKIPPED) ' "$out" | sed 's/^/   /'
    grep -q '^\[  PASSED  \] 1 test' "$out" || {
      grep -v '^\[ *\(RUN\|OK\) ' "$out" | tail -n 60; status=1; }
  done
  [ "$status" = 0 ] || fail "power cuts of the Windows program's runs"
fi

phase "package"
# cpack packs what the install rules name, from the programs built above.
rm -f "$build"/vexored-*.zip
(cd "$build" && cpack -G ZIP >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
zip=$build/vexored-$version-win32.zip
[ -f "$zip" ] || fail "cpack made no $(basename "$zip"):" "$build"/*.zip
check_release_zip "$zip" VEXORED.EXE KELVEXRO.EXE || fail "$(basename "$zip") holds the wrong files"
echo "   $(basename "$zip"): $(unzip -Z1 "$zip" | grep -v '/$' | tr '\n' ' ')"

phase "night on 64-bit Windows (WOW64)"
# The zip unpacked into a fresh demo game, as a sysop installs it, and run
# in the 64-bit prefix. Windows matches names without regard to case, and
# so does the check that the zip replaces none of the game's files.
export WINEPREFIX=$prefix64
game64=$work/game64
mkdir "$game64"
"$host/bin/make_demo_game" "$game64" >/dev/null || fail "make_demo_game $game64"
lower() { tr 'A-Z' 'a-z' | LC_ALL=C sort; }
replaced=$(LC_ALL=C comm -12 <(unzip -Z1 "$zip" | grep -v '/$' | lower) \
             <(cd "$game64" && find . -type f | sed 's|^\./||' | lower))
[ -z "$replaced" ] || fail "$(basename "$zip") would replace the game's" $replaced
unzip -q "$zip" -d "$game64" || fail "unzip $zip into $game64"
shown=$(cd "$game64" && wine_run ./VEXORED.EXE --version | tr -d '\r')
[ "$shown" = "VEXORED $version" ] || fail "the unpacked VEXORED.EXE --version shows '$shown'"
night "$game64"

phase
echo "== windows: passed in $(seconds_since "$start") s"
