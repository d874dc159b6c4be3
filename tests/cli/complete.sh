#!/usr/bin/env bash
# Prints what kinoquad-export's bash completion offers for the last word, one a line, sorted,
# through bash-completion's own helpers, in the current folder.
# Usage: complete.sh PATH/TO/kinoquad-export.bash-completion WORD...
set -uo pipefail
source /usr/share/bash-completion/bash_completion || exit 1
source "$1" || exit 1
shift
COMP_WORDS=(kinoquad-export "$@")
COMP_CWORD=$#
COMP_LINE="kinoquad-export $*"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
# compopt speaks only inside a real completion: quiet here.
_kinoquad_export kinoquad-export "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" \
  2>/dev/null
((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}" | sort
