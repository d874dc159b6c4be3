# Sourced by the install and package checks: a scratch folder removed at the end, and fail.
#   source common.sh NAME     (NAME prefixes the messages and the folder)
work=$(mktemp -d "/tmp/kinoq-$1.XXXXXX")
trap 'rm -rf "$work"' EXIT
check_name=$1

fail() {
  echo "$check_name: $*" >&2
  exit 1
}
