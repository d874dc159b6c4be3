#!/usr/bin/env bash
# Makes the icon's PNG sizes again from data/icons/io.github.kinoquad.Kinoquad.svg (rsvg-convert,
# from librsvg2-bin). The PNGs are committed, so that building needs no SVG renderer.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
for size in 16 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" io.github.kinoquad.Kinoquad.svg -o "${size}x${size}.png"
done
