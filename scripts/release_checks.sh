# Sourced by the scripts that pack a release: the checks of what is shipped.
#
#   check_static_program FILE
#     FILE is a Linux program that needs no program interpreter and no
#     shared library, so that it starts whatever the system's C library.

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
