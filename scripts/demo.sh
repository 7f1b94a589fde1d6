#!/usr/bin/env bash
# Builds the programs, makes a fresh demo game in demo/, runs vexored there
# and shows the players' report that it appended to the user log.
#   scripts/demo.sh [make_demo_game options, e.g. --sectors 5000 --seed 7]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
need_packages cmake ninja-build g++ libgtest-dev
jobs=$(build_jobs)
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$jobs" --target vexored kelvexro make_demo_game

rm -rf demo
build/bin/make_demo_game demo --kelvexro build/bin/kelvexro "$@"
status=0
(cd demo && ../build/bin/vexored) || status=$?
echo
echo "== vexored ended with exit status $status"

show() {  # show FILE TITLE: a DOS text file as plain lines, its CP437
          # characters (the bulletin's squares and rules) in UTF-8
  echo "== $1 ($2)"
  if [ -f "$1" ]; then
    tr -d '\r\032' < "$1" | iconv -f CP437 -t UTF-8
  else
    echo "(not there)"
  fi
}
[ -s demo/VEXOR.ERR ] && show demo/VEXOR.ERR "the run's errors"
show demo/LOGS/HVSTW.LOG "sysop log"
show demo/LOGS/HVSTWUSR.LOG "user log, ending with the players' report"
exit "$status"
