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
if [[ -n "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]] &&
  ! xdpyinfo >/dev/null 2>&1; then
  echo "Kinoquad needs a graphical display, and the one named by DISPLAY ($DISPLAY) does not answer." >&2
  exit 1
fi
exec build/src/kinoquad
