# Sourced by the scripts and tests that start programs of their own: a scratch folder and the
# processes started into `pids`, both gone when the sourcing script ends; a virtual X display.
#   source scripts/session.sh NAME     (the folder: /tmp/kinoq-NAME.XXXXXX, in $work)
work=$(mktemp -d "/tmp/kinoq-$1.XXXXXX")
pids=()
end_session() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap end_session EXIT

# start_display WIDTHxHEIGHT: an Xvfb display of its own (Xvfb picks a free number and writes it
# to fd 3), named by DISPLAY from then on, for X alone. Fails with Xvfb's words on standard error.
start_display() {
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    sleep 0.1
  done
  [[ -s $work/display ]] || { cat "$work/xvfb.log" >&2; return 1; }
  export DISPLAY=:$(head -n1 "$work/display")
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
}
