#!/usr/bin/env bash
# The real program as a user drives it, on a virtual X display of its own, 1280 x 1024.
#   run_e2e.sh KINOQUAD E2E_TOOL WIDTH HEIGHT typed|argument|killed [wm]
# typed: types a sheet's path and an output folder into the main window and presses Enter (OK).
# argument: starts the program as `kinoquad SHEET` (as the desktop's "Open with" does), which
# opens the dialog for the sheet with the sheet's own folder as the output folder. The sheet and
# its folder have Shift-JIS names (フォルダ/テスト.jpg), bytes that are no UTF-8.
# Then: presses Enter in the conversion dialog (convert), checks the sixteen frame files byte for
# byte, hides the dialog with Esc and opens it again with OK, and presses Esc in the main window,
# which must end the program. Every window must be centred, its frame included, on the screen
# when it shows; with wm, under a window manager (xfwm4) that frames it.
# killed: the typed road under strace, which holds the program for a moment after the first
# frame's data is written (as it renames the temporary file over the frame's name); SIGTERM then
# must end it by that signal and take the temporary file along, leaving the output folder empty.
set -euo pipefail
# The window manager keeps its settings on a session bus: the whole run gets one of its own,
# which ends with it.
if [[ ${6:-} == wm && -z ${KINOQ_E2E_BUS:-} ]]; then
  KINOQ_E2E_BUS=1 NO_AT_BRIDGE=1 exec dbus-run-session -- "$0" "$@"
fi

kinoquad=$1
tool=$2
width=$3
height=$4
mode=$5
wm=${6:-}
timeout_s=30

source "$(dirname "$0")/../../scripts/session.sh" e2e

fail() {
  echo "e2e: $*" >&2
  # What the screen showed, to see why.
  if [[ -n ${DISPLAY:-} ]]; then
    import -window root "$PWD/e2e-failure.png" 2>/dev/null && echo "e2e: screen saved in $PWD/e2e-failure.png" >&2
    xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null | sed 's/^/e2e: window: /' >&2 || true
  fi
  exit 1
}

start_display 1280x1024 || fail "Xvfb did not start"
if [[ -n $wm ]]; then
  xfwm4 --compositor=off --sm-client-disable >"$work/wm.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
fi

mkdir "$work/out"
sheet=$work/sheet.jpg
if [[ $mode == argument ]]; then
  sheet=$work/$'\x83\x74\x83\x48\x83\x8b\x83\x5f'/$'\x83\x65\x83\x58\x83\x67'.jpg
  mkdir "$(dirname "$sheet")"
fi
"$tool" sheet "$sheet" "$width" "$height"

# The first visible window titled exactly NAME, once it is there.
wait_window() {
  local name=$1 id
  id=$(timeout "$timeout_s" xdotool search --sync --onlyvisible --name "^${name}\$" 2>/dev/null | head -n1) || true
  [[ -n $id ]] || fail "no window \"$name\" within ${timeout_s}s"
  echo "$id"
}
# Keys go to the window that has the focus: wait until the window manager says it is this one,
# and give the program a moment to take it (under load a key could still reach the window before).
focus() {
  xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
  for _ in $(seq 50); do
    [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]] && break
    sleep 0.1
  done
  sleep 0.3
}

# Where window ID's frame stands against the screen's available area: "dx dy", the offsets of
# the frame's centre from the area's centre in half pixels.
offcentre() {
  local info x y w h left=0 right=0 top=0 bottom=0 area
  info=$(xwininfo -id "$1")
  x=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
  w=$(awk '/Width:/ {print $NF}' <<<"$info")
  h=$(awk '/Height:/ {print $NF}' <<<"$info")
  if extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -o '[0-9, ]*$' | tr -d ' '); then
    IFS=, read -r left right top bottom <<<"${extents:-0,0,0,0}"
  fi
  area=$(xprop -root _NET_WORKAREA 2>/dev/null | grep -o '= [0-9, ]*' | tr -d '= ' || true)
  IFS=, read -r ax ay aw ah _ <<<"${area:-0,0,1280,1024}"
  echo $((2 * (x - left) + w + left + right - 2 * ax - aw)) $((2 * (y - top) + h + top + bottom - 2 * ay - ah))
}

# Fails unless window NAME (ID) is centred to a pixel within a few seconds of showing (a window
# manager's frame shows only after the window).
check_centred() {
  local name=$1 id=$2 dx dy
  for _ in $(seq 50); do
    read -r dx dy < <(offcentre "$id")
    ((dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2)) && { echo "e2e: \"$name\" centred"; return; }
    sleep 0.1
  done
  fail "window \"$name\" is not centred: its frame's centre is off by ($dx, $dy) half pixels"
}

case $mode in
  typed | killed)
    if [[ $mode == killed ]]; then
      strace -f -qq -o /dev/null -e trace=rename,renameat,renameat2 \
        -e inject=rename,renameat,renameat2:delay_enter=2000000 \
        "$kinoquad" >"$work/kinoquad.log" 2>&1 &
    else
      "$kinoquad" >"$work/kinoquad.log" 2>&1 &
    fi
    app_pid=$!
    main=$(wait_window Kinoquad)
    check_centred Kinoquad "$main"
    focus "$main"
    # The input field has the focus first; Tab Tab leads past the button to the output field.
    xdotool type --delay 15 "$sheet"
    xdotool key Tab Tab
    xdotool type --delay 15 "$work/out"
    xdotool key Return
    out=$work/out
    ;;
  argument)
    "$kinoquad" "$sheet" >"$work/kinoquad.log" 2>&1 &
    app_pid=$!
    main=$(wait_window Kinoquad)
    check_centred Kinoquad "$main"
    out=$(dirname "$sheet")
    ;;
  *) fail "unknown mode $mode" ;;
esac
pids+=("$app_pid")

dialog=$(wait_window 変換ダイアログ)
check_centred 変換ダイアログ "$dialog"
focus "$dialog"
xdotool key Return

if [[ $mode == killed ]]; then
  program=$(pgrep -P "$app_pid") || fail "strace started no program"
  for _ in $(seq $((timeout_s * 10))); do
    compgen -G "$out/.Kinoq01.bmp.$program.*" >/dev/null && break
    sleep 0.1
  done
  compgen -G "$out/.Kinoq01.bmp.$program.*" >/dev/null || fail "no temporary file appeared"
  # Ignored: SIGPIPE (13) and SIGXFSZ (25); handled: SIGHUP (1) and SIGTERM (15). SIGINT keeps
  # the disposition it was started with (a background job's is "ignored").
  ignored=$((16#$(awk '/^SigIgn:/ {print $2}' "/proc/$program/status")))
  caught=$((16#$(awk '/^SigCgt:/ {print $2}' "/proc/$program/status")))
  ((ignored >> 12 & 1 && ignored >> 24 & 1)) || fail "SIGPIPE or SIGXFSZ not ignored"
  ((caught & 1 && caught >> 14 & 1)) || fail "no handler for SIGHUP or SIGTERM"
  kill -TERM "$program"
  status=0
  wait "$app_pid" || status=$?
  ((status == 128 + 15)) || fail "the program ended with status $status, not by SIGTERM"
  left=$(ls -A "$out")
  [[ -z $left ]] || fail "the output folder holds: $left"
  echo "e2e: killed during the export, no file left"
  exit 0
fi

# The export writes the sixteen files inside the click; wait until they are all complete.
for _ in $(seq $((timeout_s * 5))); do
  "$tool" check "$sheet" "$out" >/dev/null 2>&1 && break
  sleep 0.2
done
"$tool" check "$sheet" "$out" || fail "the frame files are not as expected"

# Moved away and hidden, the dialog comes back centred at the next OK.
xdotool windowmove "$dialog" 10 10
for _ in $(seq 50); do
  read -r dx _ < <(offcentre "$dialog")
  ((dx < -100)) && break
  sleep 0.1
done
((dx < -100)) || fail "the dialog could not be moved away"
focus "$dialog"
xdotool key Escape
for _ in $(seq 50); do
  xdotool search --onlyvisible --name '^変換ダイアログ$' >/dev/null 2>&1 || break
  sleep 0.1
done
focus "$main"
xdotool key Return
dialog=$(wait_window 変換ダイアログ)
check_centred "変換ダイアログ (again)" "$dialog"

# Esc in the main window ends the program, with the dialog still open.
focus "$main"
xdotool key Escape
for _ in $(seq $((timeout_s * 10))); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the program still runs after Esc in the main window"
status=0
wait "$app_pid" || status=$?
((status == 0)) || fail "the program ended with status $status: $(cat "$work/kinoquad.log")"
echo "e2e: converted, checked and closed"
