#!/usr/bin/env bash
# Makes the fuzz target's seed corpus: small JPEGs of every kind the decoder meets. The files are
# committed; run this again only to remake them (needs cjpeg, jpegtran and ImageMagick).
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A PPM with coloured stripes and a gradient, so that every frame of the sheet differs.
ppm() {  # ppm WIDTH HEIGHT FILE
  python3 - "$@" <<'PY'
import sys
w, h, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rows = bytearray()
for y in range(h):
    for x in range(w):
        rows += bytes(((x * 7) & 255, (y * 5 + x // 40 * 60) & 255, ((x ^ y) * 3) & 255))
open(path, "wb").write(b"P6 %d %d 255\n" % (w, h) + rows)
PY
}

ppm 1280 64 "$work/large.ppm"
ppm 320 240 "$work/small.ppm"
ppm 17 9 "$work/odd.ppm"
ppm 1 1 "$work/dot.ppm"

cjpeg -quality 30 -outfile "$out/baseline-large.jpg" "$work/large.ppm"
cjpeg -quality 30 -outfile "$out/baseline-small.jpg" "$work/small.ppm"
cjpeg -quality 30 -progressive -outfile "$out/progressive.jpg" "$work/small.ppm"
cjpeg -quality 30 -grayscale -outfile "$out/grayscale.jpg" "$work/small.ppm"
cjpeg -quality 30 -grayscale -progressive -outfile "$out/grayscale-progressive.jpg" "$work/large.ppm"
cjpeg -quality 30 -restart 1 -outfile "$out/restart.jpg" "$work/small.ppm"
cjpeg -quality 30 -sample 1x1 -outfile "$out/sample-444.jpg" "$work/small.ppm"
cjpeg -quality 30 -sample 2x1 -outfile "$out/sample-422-odd.jpg" "$work/odd.ppm"
cjpeg -quality 30 -arithmetic -outfile "$out/arithmetic.jpg" "$work/small.ppm"
cjpeg -quality 30 -arithmetic -progressive -outfile "$out/arithmetic-progressive.jpg" "$work/odd.ppm"
cjpeg -quality 30 -rgb -outfile "$out/rgb.jpg" "$work/odd.ppm"
cjpeg -quality 90 -outfile "$out/one-pixel.jpg" "$work/dot.ppm"
convert-im6.q16 "$work/small.ppm" -colorspace CMYK -quality 30 "$out/cmyk.jpg"
full=$(stat -c %s "$out/baseline-small.jpg")
head -c $((full / 2)) "$out/baseline-small.jpg" >"$out/truncated.jpg"
full=$(stat -c %s "$out/progressive.jpg")
head -c $((full / 2)) "$out/progressive.jpg" >"$out/truncated-progressive.jpg"

# A header announcing 60000 x 60000 pixels over the data of a one-pixel picture.
python3 - "$out/one-pixel.jpg" "$out/huge-header.jpg" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
sof = data.index(b"\xff\xc0")
data[sof + 5:sof + 9] = (60000).to_bytes(2, "big") * 2
open(sys.argv[2], "wb").write(data)
PY

# Inputs that once cost too much, kept as regressions.
regressions=$(dirname "$out")/regressions
mkdir -p "$regressions"
# A 1280 x 1024 progressive header followed by 600 empty scans: without a limit on the number of
# scans, files like this (a few dozen kilobytes) kept the decoder busy for seconds.
python3 -c "import sys; sys.stdout.buffer.write(b'P6 1280 1024 255\n' + bytes((90, 120, 200)) * 1280 * 1024)" \
  >"$work/flat.ppm"
cjpeg -progressive -quality 50 -outfile "$work/flat.jpg" "$work/flat.ppm"
python3 - "$work/flat.jpg" "$regressions/many-scans.jpg" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
head = data[:data.index(b"\xff\xda")]
dc_first = bytes((0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0, 0, 0))
open(sys.argv[2], "wb").write(head + dc_first * 600 + b"\xff\xd9")
PY
