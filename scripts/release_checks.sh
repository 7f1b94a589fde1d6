# Sourced by the scripts that pack a release (.ci/run for Linux,
# scripts/windows.sh for Windows): the checks of what is shipped.
#
#   check_release_zip ZIP PROGRAM...
#     ZIP holds exactly what the install rules of CMakeLists.txt put into a
#     game's directory: the PROGRAMs and VEXORED.TXT at the top, the samples
#     in SAMPLES/, no folder around them and nothing else. Fails naming each
#     file that is missing or that should not be there.
#   check_static_program FILE
#     FILE is a Linux program that needs no program interpreter and no
#     shared library, so that it starts whatever the system's C library.

check_release_zip() {
  local zip=$1
  shift
  local expected actual missing extra
  expected=$(printf '%s\n' "$@" VEXORED.TXT SAMPLES/KELVEXOR.ASC \
               SAMPLES/KELVEXOR.CFG SAMPLES/KELVEXOR.IBM | LC_ALL=C sort)
  # The folder's own entry, which zip tools may or may not write, aside.
  actual=$(unzip -Z1 "$zip" | grep -v -x -F 'SAMPLES/' | LC_ALL=C sort) || {
    echo "cannot list $zip" >&2
    return 1
  }
  missing=$(LC_ALL=C comm -23 <(echo "$expected") <(echo "$actual"))
  extra=$(LC_ALL=C comm -13 <(echo "$expected") <(echo "$actual"))
  [ -z "$missing" ] || echo "$zip lacks:" $missing >&2
  [ -z "$extra" ] || echo "$zip should not hold:" $extra >&2
  [ -z "$missing" ] && [ -z "$extra" ]
}

check_static_program() {
  local ok=0
  if readelf -l "$1" | grep -q -w INTERP; then
    echo "$1 names a program interpreter (readelf -l)" >&2
    ok=1
  fi
  if readelf -d "$1" | grep -q -w NEEDED; then
    echo "$1 needs shared libraries (readelf -d):" \
      "$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')" >&2
    ok=1
  fi
  if ! file -b "$1" | grep -q 'statically linked'; then
    echo "$1 is not statically linked: $(file -b "$1")" >&2
    ok=1
  fi
  return $ok
}
