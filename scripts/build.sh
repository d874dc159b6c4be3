#!/usr/bin/env bash
# Configures and builds one build folder:
#   scripts/build.sh FOLDER [cmake options...] [-- targets...]
# Without targets, everything is built.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
options=()
while (($#)) && [[ $1 != -- ]]; do
  options+=("$1")
  shift
done
shift || true
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
