#!/usr/bin/env bash
# The programs start without the encoders' libraries, which their modules link and which are
# opened when a format needs them: kinoquad-export loads none of them, nor what they bring (zlib,
# OpenMP), and kinoquad links none of them itself (Qt brings zlib and OpenMP of its own).
#   check_start.sh MODULE_FOLDER KINOQUAD_EXPORT [KINOQUAD]
set -euo pipefail
modules=$1
shift
encoders='lib(spng|gif|imagequant|webp|webpmux|avcodec|avformat|swscale|avutil|x264)\.so'
status=0
fail() {
  echo "$*" >&2
  status=1
}

loaded=$(LD_TRACE_LOADED_OBJECTS=1 "$1")
grep -q 'libjpeg\.so' <<<"$loaded" || fail "$1: no libjpeg in the loader's list: $loaded"
if found=$(grep -E "$encoders|lib(z|gomp)\.so" <<<"$loaded"); then
  fail "$1 loads at start: $found"
fi

if (($# > 1)); then
  needed=$(readelf -d "$2" | grep NEEDED)
  grep -q 'libjpeg\.so' <<<"$needed" || fail "$2: no libjpeg among what it needs: $needed"
  if found=$(grep -E "$encoders" <<<"$needed"); then fail "$2 links: $found"; fi
fi
# Each module links its format's library the ordinary way.
for module in png:libspng gif:libgif gif:libimagequant webp:libwebpmux mp4:libavcodec \
  mp4:libavformat mp4:libswscale apng:libavcodec apng:libavformat apng:libswscale; do
  readelf -d "$modules/${module%%:*}.so" | grep NEEDED | grep -q "\[${module#*:}\.so" ||
    fail "${module%%:*}.so does not link ${module#*:}"
done
exit $status
