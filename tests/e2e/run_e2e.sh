#!/usr/bin/env bash
# The real program as a user drives it, on a virtual X display of its own:
# types a sheet's path and an output folder into the main window, presses Enter (OK), presses
# Enter in the conversion dialog (convert), checks the sixteen frame files byte for byte, and
# then presses Esc in the main window, which must end the program.
# With "killed", the program runs under strace, which holds it for a moment after the first
# frame's data is written (at its fchmod, before the rename); SIGTERM then must end it by that
# signal and take the temporary file along, leaving the output folder empty.
#   run_e2e.sh KINOQUAD E2E_TOOL [WIDTH HEIGHT [killed]]
set -euo pipefail

kinoquad=$1
tool=$2
width=${3:-1280}
height=${4:-1024}
mode=${5:-}
timeout_s=30

work=$(mktemp -d /tmp/kinoq-e2e.XXXXXX)
xvfb_pid=
app_pid=

cleanup() {
  if [[ -n $app_pid ]] && kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid" 2>/dev/null || true; fi
  if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "e2e: $*" >&2
  # What the screen showed, to see why.
  if [[ -n ${DISPLAY:-} ]]; then
    import -window root "$PWD/e2e-failure.png" 2>/dev/null && echo "e2e: screen saved in $PWD/e2e-failure.png" >&2
    xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null | sed 's/^/e2e: window: /' >&2 || true
  fi
  exit 1
}

# A display of our own; Xvfb picks a free number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
[[ -s $work/display ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(head -n1 "$work/display")
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

"$tool" sheet "$work/sheet.jpg" "$width" "$height"
mkdir "$work/out"

if [[ $mode == killed ]]; then
  strace -f -qq -o /dev/null -e trace=fchmod -e inject=fchmod:delay_exit=2000000 \
    "$kinoquad" >"$work/kinoquad.log" 2>&1 &
else
  "$kinoquad" >"$work/kinoquad.log" 2>&1 &
fi
app_pid=$!

# The first visible window titled exactly NAME, once it is there.
wait_window() {
  local name=$1 id
  id=$(timeout "$timeout_s" xdotool search --sync --onlyvisible --name "^${name}\$" 2>/dev/null | head -n1) || true
  [[ -n $id ]] || fail "no window \"$name\" within ${timeout_s}s"
  echo "$id"
}

main=$(wait_window Kinoquad)
xdotool windowfocus --sync "$main"
# The input field has the focus first; Tab Tab leads past the button to the output field.
xdotool type --delay 15 "$work/sheet.jpg"
xdotool key Tab Tab
xdotool type --delay 15 "$work/out"
xdotool key Return

dialog=$(wait_window 変換ダイアログ)
xdotool windowfocus --sync "$dialog"
xdotool key Return

if [[ $mode == killed ]]; then
  program=$(pgrep -P "$app_pid") || fail "strace started no program"
  for _ in $(seq $((timeout_s * 10))); do
    compgen -G "$work/out/.Kinoq01.bmp.$program.*" >/dev/null && break
    sleep 0.1
  done
  compgen -G "$work/out/.Kinoq01.bmp.$program.*" >/dev/null || fail "no temporary file appeared"
  # Ignored: SIGPIPE (13) and SIGXFSZ (25); handled: SIGHUP (1) and SIGTERM (15). SIGINT keeps
  # the disposition it was started with (a background job's is "ignored").
  ignored=$((16#$(awk '/^SigIgn:/ {print $2}' "/proc/$program/status")))
  caught=$((16#$(awk '/^SigCgt:/ {print $2}' "/proc/$program/status")))
  ((ignored >> 12 & 1 && ignored >> 24 & 1)) || fail "SIGPIPE or SIGXFSZ not ignored"
  ((caught & 1 && caught >> 14 & 1)) || fail "no handler for SIGHUP or SIGTERM"
  kill -TERM "$program"
  status=0
  wait "$app_pid" || status=$?
  app_pid=
  ((status == 128 + 15)) || fail "the program ended with status $status, not by SIGTERM"
  left=$(ls -A "$work/out")
  [[ -z $left ]] || fail "the output folder holds: $left"
  echo "e2e: killed during the export, no file left"
  exit 0
fi

# The export writes the sixteen files inside the click; wait until they are all complete.
for _ in $(seq $((timeout_s * 5))); do
  "$tool" check "$work/sheet.jpg" "$work/out" >/dev/null 2>&1 && break
  sleep 0.2
done
"$tool" check "$work/sheet.jpg" "$work/out" || fail "the frame files are not as expected"

# Esc in the main window ends the program, with the dialog still open.
xdotool windowfocus --sync "$main"
xdotool key Escape
for _ in $(seq $((timeout_s * 10))); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the program still runs after Esc in the main window"
status=0
wait "$app_pid" || status=$?
app_pid=
((status == 0)) || fail "the program ended with status $status: $(cat "$work/kinoquad.log")"
echo "e2e: converted, checked and closed"
