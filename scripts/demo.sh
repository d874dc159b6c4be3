#!/usr/bin/env bash
# Makes docs/demo.gif again: the demo sheet as an animated GIF, written by Kinoquad's own export
# at the High speed (125 ms a frame).
#   scripts/demo.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d /tmp/kinoq-demo.XXXXXX)
trap 'rm -rf "$work"' EXIT
scripts/demo-sheet.sh "$work/sheet.jpg"
"$build/src/cli/kinoquad-export" --format gif -o "$work" "$work/sheet.jpg"
mkdir -p docs
mv "$work/Kinoq.gif" docs/demo.gif
