#!/usr/bin/env bash
# Sets up what Kinoquad needs to build and run, builds the two programs and starts Kinoquad.
set -euo pipefail
cd "$(dirname "$0")"

no_display() {
  echo "Kinoquad needs a graphical display, $1. Nothing was installed or built." >&2
  exit 1
}
# The display first, before anything is installed or built.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  no_display "and none is set here (DISPLAY is empty)"
fi
x_answers() { xdpyinfo >/dev/null 2>&1; }
x_only=false
[[ -n "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]] && x_only=true
if $x_only && command -v xdpyinfo >/dev/null && ! x_answers; then
  no_display "and the one named by DISPLAY ($DISPLAY) does not answer"
fi

scripts/deps.sh run
if $x_only && ! x_answers; then  # xdpyinfo was only just installed
  echo "Kinoquad needs a graphical display, and the one named by DISPLAY ($DISPLAY) does not answer." >&2
  exit 1
fi
scripts/build.sh build -DBUILD_TESTING=OFF -- kinoquad kinoquad-export
exec build/src/kinoquad "$@"
