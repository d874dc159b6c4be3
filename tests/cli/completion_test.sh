#!/usr/bin/env bash
# kinoquad-export's bash completion, through bash-completion's own helpers (the formats and the
# options it offers are checked against the format table and --help by cli_tests).
# Usage: completion_test.sh PATH/TO/kinoquad-export.bash-completion
set -uo pipefail
completion=$(realpath "$1")
complete=$(dirname "$(realpath "$0")")/complete.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir folder
touch a.jpg b.JPEG notes.txt
failures=0
complete_line() {  # complete_line WORD... : the candidates for the last word, sorted
  "$complete" "$completion" "$@" | tr '\n' ' '
}
check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [[ "$2" != "$3" ]]; then
    printf 'FAIL: %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}
check "format prefix" "webp " "$(complete_line --format w)"
check "speeds" "high low " "$(complete_line --speed '')"
check "long options" "--scale= --slow --speed= --strict --subfolders " "$(complete_line --s)"
check "memory: the number with each unit" "5G 5K 5M 5T " "$(complete_line --memory 5)"
check "memory: nothing before a number" "" "$(complete_line --memory '')"
check "memory option" "--memory= " "$(complete_line --m)"
check "output folder: folders only" "folder " "$(complete_line -o '')"
check "sheets: JPEG files and folders" "a.jpg b.JPEG folder " "$(complete_line '')"
exit $((failures > 0))
