#!/usr/bin/env bash
# kinoquad-export's bash completion, through bash-completion's own helpers.
# Usage: completion_test.sh PATH/TO/kinoquad-export.bash-completion PATH/TO/kinoquad-export
set -uo pipefail
source /usr/share/bash-completion/bash_completion || exit 1
source "$1" || exit 1
program=$2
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
  ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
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
check "memory: the number with each unit" "5G 5K 5M 5T " "$(complete_line --memory 5)"
check "memory: nothing before a number" "" "$(complete_line --memory '')"
check "memory option" "--memory= " "$(complete_line --m)"
check "output folder: folders only" "folder " "$(complete_line -o '')"
check "sheets: JPEG files and folders" "a.jpg b.JPEG folder " "$(complete_line '')"
# Every long option that --help names is offered.
offered=" $(complete_line --) "
while read -r option; do
  [[ $offered == *" $option "* ]] || check "--help's $option is offered" "$option" ""
done < <(LC_ALL=C "$program" --help | grep -oE -- '--[a-z]+=?' | sort -u)
exit $((failures > 0))
