#!/usr/bin/env bash
# ./run.sh as a newcomer uses it, on a copy of the source: started from another folder with a
# sheet named as seen from there, on a virtual X display. The sheet must open in its conversion
# dialog; run.sh must say where the two programs are; and its build must be one that
# `cmake --install` installs whole.
#   check_run.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
source "$(dirname "$0")/common.sh" run
timeout_s=3500  # a whole build of the programs, on a machine that may be busy

# The source without its build folders; ccache, where there is one, keeps a rerun short.
copy=$work/kinoquad
mkdir "$copy"
tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$copy" -xf -
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$work CCACHE_NOHASHDIR=1
fi

caller=$work/photos
mkdir "$caller"
"$source_dir/scripts/demo-sheet.sh" "$caller/sheet.jpg"

start_display 1024x768 || fail "Xvfb did not start"

(cd "$caller" && exec "$copy/run.sh" sheet.jpg </dev/null >"$work/run.log" 2>&1) &
run=$!
pids+=("$run")
# The sheet's dialog, or run.sh's end.
dialog=
for ((i = 0; i < timeout_s; i++)); do
  dialog=$(xdotool search --onlyvisible --name '^変換ダイアログ$' 2>/dev/null | head -n1) || true
  [[ -n $dialog ]] && break
  kill -0 "$run" 2>/dev/null || fail "run.sh ended without showing the sheet: $(tail -n 20 "$work/run.log")"
  sleep 1
done
windows=$(xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null | tr '\n' ' ') || true
[[ -n $dialog ]] || fail "no conversion dialog for photos/sheet.jpg; windows: $windows"

for program in src/kinoquad src/cli/kinoquad-export; do
  [[ -x $copy/build/$program ]] || fail "no $copy/build/$program"
  grep -qF "$copy/build/$program" "$work/run.log" || fail "run.sh does not say where $program is"
done
# The path line it shows finds both programs.
line=$(grep -E '^ *export PATH=' "$work/run.log") || fail "run.sh shows no PATH line"
found=$(env -i bash -c "PATH=/usr/bin:/bin; $line; command -v kinoquad kinoquad-export")
[[ $found == "$copy/build/src/kinoquad"$'\n'"$copy/build/src/cli/kinoquad-export" ]] ||
  fail "run.sh's PATH line finds: $found"

cmake --install "$copy/build" --prefix "$work/prefix" --strip >"$work/install.log" 2>&1 || {
  cat "$work/install.log" >&2
  fail "cmake --install after run.sh failed"
}
for file in bin/kinoquad bin/kinoquad-export share/man/man1/kinoquad.1.gz \
  share/man/man1/kinoquad-export.1.gz; do
  [[ -f $work/prefix/$file ]] || fail "cmake --install after run.sh left out $file"
done
echo "run: the sheet opened from the caller's folder; the programs named; the build installs whole"
