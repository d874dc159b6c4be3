#!/usr/bin/env bash
# Makes the screenshots in docs/ again: the main window with a sheet and a folder typed in, and
# the conversion dialog showing a frame, each taken on a virtual X display (Xvfb) with a
# window manager (xfwm4) for the title bars.
#   scripts/screenshots.sh [BUILD_DIR]     (default: build; run scripts/build.sh first)
set -euo pipefail
# The window manager keeps its settings on a session bus; give the whole run one of its own,
# which ends with it.
if [[ -z ${KINOQ_SHOTS_BUS:-} ]]; then
  KINOQ_SHOTS_BUS=1 NO_AT_BRIDGE=1 exec dbus-run-session -- "$0" "$@"
fi
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
kinoquad=$root/$build/src/kinoquad
[[ -x $kinoquad ]] || { echo "no $kinoquad; build first (scripts/build.sh $build)" >&2; exit 1; }
mkdir -p docs

source scripts/session.sh shots

sheet=$work/sheet.jpg
out=$work/frames
scripts/demo-sheet.sh "$sheet"
mkdir "$out"

start_display 1024x640
xfwm4 --compositor=off --sm-client-disable >"$work/wm.log" 2>&1 &
pids+=($!)
sleep 1

"$kinoquad" >/dev/null 2>&1 &
pids+=($!)
# The first visible window titled exactly NAME, once it is there.
wait_window() {
  local id
  id=$(timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) || true
  [[ -n $id ]] || { echo "no window \"$1\" appeared" >&2; exit 1; }
  echo "$id"
}
focus() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"; }

main=$(wait_window Kinoquad)
focus "$main"
xdotool type --delay 10 "$sheet"
xdotool key Tab Tab
xdotool type --delay 10 "$out"
sleep 0.5
import -frame -window "$main" docs/screenshot-main.png

focus "$main"
xdotool key Return
dialog=$(wait_window 変換ダイアログ)
sleep 0.5
# Step five times: the preview shows frame 5 and the counter says so.
for _ in 1 2 3 4 5; do
  xdotool mousemove --window "$dialog" 349 84 click 1
  sleep 0.1
done
xdotool mousemove 1000 620
sleep 0.5
import -frame -window "$dialog" docs/screenshot-dialog.png
echo "written: docs/screenshot-main.png docs/screenshot-dialog.png"
