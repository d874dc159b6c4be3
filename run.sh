#!/usr/bin/env bash
# Sets up everything Kinoquad needs, builds it and starts it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
scripts/build.sh build
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "Kinoquad needs a graphical display, and none is set here (DISPLAY is empty)." >&2
  exit 1
fi
exec build/src/kinoquad
