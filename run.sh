#!/usr/bin/env bash
# Sets up what Kinoquad needs to build and run, builds it with everything `cmake --install`
# installs, says where the two programs are and starts Kinoquad. The arguments go to Kinoquad
# as given: a sheet's path counts from the folder run.sh was started in.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
build=$root/build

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

"$root/scripts/deps.sh" run
if $x_only && ! x_answers; then  # xdpyinfo was only just installed
  echo "Kinoquad needs a graphical display, and the one named by DISPLAY ($DISPLAY) does not answer." >&2
  exit 1
fi
"$root/scripts/build.sh" "$build" -DBUILD_TESTING=OFF
cat <<EOF
Built: $build/src/kinoquad
       $build/src/cli/kinoquad-export
To call them by name in this terminal (README.md tells more):
  export PATH="$build/src:$build/src/cli:\$PATH"
Starting kinoquad.
EOF
exec "$build/src/kinoquad" "$@"
