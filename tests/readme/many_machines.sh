#!/usr/bin/env bash
# Runs the README's "Many machines" recipe on this machine: its GNU parallel lines as written,
# with local job slots (-S 4/:) for the ssh hosts and a scratch folder for /data. Among five
# sheets one is damaged: the first run writes the others and logs its failure; once it is mended,
# --retry-failed runs it alone. Every sheet's frames are then there exactly once.
#   many_machines.sh README FOLDER_OF_KINOQUAD_EXPORT
set -uo pipefail
readme=$1
export PATH="$2:$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work # parallel keeps its own files there
cd "$work" || exit 1
fail() {
  echo "many_machines: $*" >&2
  exit 1
}

block=$(awk '/^### Many machines/ {seen = 1} seen && /^```sh/ {inside = 1; next}
  inside && /^```/ {exit} inside' "$readme")
grep -q -- '--joblog' <<<"$block" || fail "no parallel line with --joblog in the README: $block"
here=$(sed -e 's#-S [^ ]*#-S 4/:#g' -e "s#/data/#$work/data/#g" <<<"$block")
first=$(grep -v -- '--retry-failed' <<<"$here")
retry=$(grep -- '--retry-failed' <<<"$here")
[[ -n $retry ]] || fail "the README gives no --retry-failed line"

# Five 640 x 480 sheets of noise, each its own, and b.jpg damaged at its start.
mkdir -p data/card
for name in a b c d e; do
  {
    printf 'P6\n640 480\n255\n'
    head -c $((640 * 480 * 3)) /dev/urandom
  } >"$name.ppm"
  cjpeg -quality 90 -outfile "$name.jpg" "$name.ppm" || fail "cjpeg failed"
  cp "$name.jpg" data/card/
done
printf 'damaged!' | dd of=data/card/b.jpg conv=notrunc status=none

bash -c "$first" >first.log 2>&1 && fail "the run with a damaged sheet succeeded: $(cat first.log)"
bash -c "$retry" >retry.log 2>&1 && fail "--retry-failed succeeded with the sheet still damaged"
cp b.jpg data/card/b.jpg
bash -c "$retry" >retry.log 2>&1 || fail "--retry-failed failed after the mend: $(cat retry.log)"

# The job log: the good sheets ran once and succeeded; b.jpg failed twice, then succeeded.
log=$work/export.log
[[ -f $log ]] || fail "no job log in $work"
runs() { awk -F'\t' -v sheet="/$1.jpg" 'NR > 1 && index($9, sheet) {printf "%s ", $7}' "$log"; }
for name in a c d e; do
  [[ $(runs $name) == "0 " ]] || fail "$name.jpg ran with statuses $(runs $name)"
done
[[ $(runs b) == "1 1 0 " ]] || fail "b.jpg ran with statuses $(runs b)"

# Each sheet's sixteen frames in its own folder, nothing else; they are its own sheet's.
frames=$(printf 'Kinoq%02d.bmp\n' {1..16})
[[ $(ls data/frames) == $(printf '%s\n' a b c d e) ]] || fail "folders in frames: $(ls data/frames)"
for name in a b c d e; do
  [[ $(ls -A "data/frames/$name") == "$frames" ]] || fail "files for $name: $(ls -A "data/frames/$name")"
  kinoquad-export -o "reference/$name" "$name.jpg" || fail "the reference export of $name failed"
  diff -r "reference/$name" "data/frames/$name" >/dev/null || fail "$name's frames are not its sheet's"
done
cmp -s data/frames/a/Kinoq01.bmp data/frames/b/Kinoq01.bmp && fail "the sheets gave the same frames"
echo "many_machines: 5 sheets, one mended and retried: each sheet's 16 frames once"
