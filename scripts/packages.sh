# Sourced by the scripts: installs the Debian packages that the build needs
# when they are missing.
#   need_packages PACKAGE...      (PACKAGE:ARCH for another architecture)
#   need_architecture ARCH        lets dpkg install ARCH's packages
need_packages() {
  local missing=()
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

# wine32 is an i386 package: on an amd64 machine dpkg must first be told to
# take that architecture, and apt must read its package lists.
need_architecture() {
  [ "$(dpkg --print-architecture)" = "$1" ] && return 0
  dpkg --print-foreign-architectures | grep -q -x -F "$1" && return 0
  echo "== adding the $1 architecture"
  as_root dpkg --add-architecture "$1"
  as_root apt-get update -qq
}

# Runs a command as root: directly when we are root, else through sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "needs root, and there is no sudo: $*" >&2
    return 1
  fi
}

# At most 8 parallel jobs, so that others on the machine can work too.
build_jobs() {
  local n
  n=$(nproc 2>/dev/null || echo 2)
  echo $((n > 8 ? 8 : n))
}
