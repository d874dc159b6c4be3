# Sourced by the install, package and run.sh checks: the scratch folder ($work) and the processes
# started into `pids`, gone at the end (scripts/session.sh); fail.
#   source common.sh NAME     (NAME prefixes the messages and the folder)
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/session.sh" "$1"
check_name=$1

fail() {
  echo "$check_name: $*" >&2
  exit 1
}
