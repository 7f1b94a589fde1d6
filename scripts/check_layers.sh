#!/usr/bin/env bash
# Fails when a layer of vexored includes a header of a layer above it. The
# layers, bottom up: platform, run, gamedata, events, driver. (The build
# also links each layer's tests against it and the layers below only.)
#   scripts/check_layers.sh
set -euo pipefail
cd "$(dirname "$0")/.."
layers=(platform run gamedata events driver)
status=0
for ((i = 0; i < ${#layers[@]}; i++)); do
  for ((j = i + 1; j < ${#layers[@]}; j++)); do
    if found=$(git grep -n "#include \"${layers[j]}/" -- "${layers[i]}"); then
      echo "${layers[i]}/ includes the layer above it, ${layers[j]}/:" >&2
      echo "$found" >&2
      status=1
    fi
  done
done
[ "$status" -eq 0 ] && echo "layers: no include points upward"
exit "$status"
