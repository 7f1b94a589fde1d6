# Sourced by the scripts: installs the Debian packages that the build needs
# when they are missing.
#   need_packages PACKAGE...
need_packages() {
  local missing=()
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || {
      echo "missing packages ${missing[*]}; install them as root" >&2
      return 1
    }
    sudo=(sudo)
  fi
  echo "== installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
}

# At most 8 parallel jobs, so that others on the machine can work too.
build_jobs() {
  local n
  n=$(nproc 2>/dev/null || echo 2)
  echo $((n > 8 ? 8 : n))
}
