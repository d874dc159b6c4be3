#!/usr/bin/env bash
# kinoquad-export's bash completion, through bash-completion's own helpers.
# Usage: completion_test.sh PATH/TO/kinoquad-export.bash-completion
set -uo pipefail
source /usr/share/bash-completion/bash_completion || exit 1
source "$1" || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir folder
touch a.jpg b.JPEG notes.txt
failures=0
complete_line() {  # complete_line WORD... : the candidates for the last word, sorted
  COMP_WORDS=(kinoquad-export "$@")
  COMP_CWORD=$#
  COMP_LINE="kinoquad-export $*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  # compopt speaks only inside a real completion: quiet here.
  _kinoquad_export kinoquad-export "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" \
    2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [[ "$2" != "$3" ]]; then
    printf 'FAIL: %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}
check "formats" "bmp gif png webp " "$(complete_line --format '')"
check "format prefix" "webp " "$(complete_line --format w)"
check "speeds" "high low " "$(complete_line --speed '')"
check "long options" "--slow --speed= " "$(complete_line --s)"
check "output folder: folders only" "folder " "$(complete_line -o '')"
check "sheets: JPEG files and folders" "a.jpg b.JPEG folder " "$(complete_line '')"
exit $((failures > 0))
