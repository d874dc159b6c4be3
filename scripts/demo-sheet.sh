#!/usr/bin/env bash
# Writes a sheet to try Kinoquad on: 1280 x 1024, sixteen frames of a ball bouncing across a
# field, frame by frame. Also the sheet of the screenshots and the demo animation.
#   scripts/demo-sheet.sh [FILE]     (default: sheet.jpg; its folder is made)
# Installs ImageMagick, which draws it, when it is missing.
set -euo pipefail
out=${1:-sheet.jpg}
"$(dirname "$0")/deps.sh" demo
mkdir -p "$(dirname "$out")"
# The frame numbers in the Gothic the windows use (ImageMagick has no default font file here).
font=$(fc-match -f "%{file}" "IPAGothic")
args=(-size 1280x1024 xc:'#202020')
for i in $(seq 0 15); do
  col=$((i % 4)) row=$((i / 4))
  x0=$((16 + col * 320)) y0=$((44 + row * 240))
  bx=$((x0 + 24 + i * 15))
  by=$((y0 + 150 - (i % 8) * (7 - i % 8) * 9 / 2))
  args+=(-fill '#9fd3f2' -draw "rectangle $x0,$y0 $((x0 + 287)),$((y0 + 159))")
  args+=(-fill '#6dbb5a' -draw "rectangle $x0,$((y0 + 160)) $((x0 + 287)),$((y0 + 215))")
  args+=(-fill '#ffffff' -draw "circle $((x0 + 230)),$((y0 + 40)) $((x0 + 252)),$((y0 + 40))")
  args+=(-fill '#e8483b' -draw "circle $bx,$by $((bx + 14)),$by")
  args+=(-font "$font" -fill '#ffffff' -pointsize 14 -draw "text $((x0 + 6)),$((y0 - 8)) '$((i + 1))'")
done
convert "${args[@]}" -quality 92 "$out"
