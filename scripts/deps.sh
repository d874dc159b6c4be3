#!/usr/bin/env bash
# Installs the Debian packages Kinoquad needs, when any is missing:
#   scripts/deps.sh run    what building and running the two programs need (./run.sh)
#   scripts/deps.sh demo   what scripts/demo-sheet.sh needs to draw a sheet to try
#   scripts/deps.sh test   all of these and what the tests, benchmarks, packaging and scripts need
set -euo pipefail

RUN_PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libjpeg62-turbo-dev
  # the frames as PNG, animated GIF (palette by libimagequant) and animated WebP
  libspng-dev libgif-dev libimagequant-dev libwebp-dev
  # H.264 in MP4 (libx264 through libavcodec) and animated PNG, through FFmpeg's libraries
  libavcodec-dev libavformat-dev libswscale-dev libavutil-dev
  # kinoquad-export's Japanese messages (msgfmt)
  gettext
  # Qt's Wayland platform, for Wayland desktops
  qt6-wayland
  # ./run.sh asks the X display whether it answers
  x11-utils
  # the Japanese Gothic the windows are drawn with
  fonts-ipafont-gothic fontconfig
  # Japanese texts of Qt's own dialogs (file dialog, message box buttons)
  qt6-translations-l10n
)

DEMO_PACKAGES=(
  # scripts/demo-sheet.sh draws with ImageMagick and numbers the frames in the windows' Gothic
  imagemagick fonts-ipafont-gothic fontconfig
)

TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg-turbo-progs
  # kinoquad-export's tests: the system's messages in Japanese, the ja_JP locale's sources
  # (localedef), its bash completion
  libc-l10n locales bash-completion
  # independent readers of the PNG, GIF and WebP files (also for bench/)
  webp giflib-tools netpbm
  xvfb xauth xdotool
  # tests/e2e: holds the program in the middle of an export to kill it there; bench/: system
  # calls counted (strace -c), and page faults (perf stat) and instructions (valgrind's
  # callgrind) where the processors are too busy for times to tell
  strace linux-perf valgrind
  # the desktop entry and metainfo: validators, and the desktop's own view of the default
  # applications (gio)
  desktop-file-utils file appstream libglib2.0-bin
  # the Debian package: cpack's dependency scan, lintian
  dpkg-dev fakeroot lintian
  # the README's recipe for many machines, run with local job slots
  parallel
  # scripts/screenshots.sh and the e2e test: a window manager, on a session bus of its own
  xfwm4 dbus
  time python3
  # bench/run_formats.py: ffmpeg's GIF (palettegen/paletteuse) beside ours
  ffmpeg
  clang libclang-rt-14-dev
  # test.sh checks the sources' layout
  clang-format
  # scripts/icons.sh
  librsvg2-bin
)

case ${1:-} in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  demo) PACKAGES=("${DEMO_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${DEMO_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *)
    echo "usage: $0 run|demo|test" >&2
    exit 2
    ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=()
if [[ $(id -u) -ne 0 ]]; then
  SUDO=(sudo)
fi
echo "Installing: ${missing[*]}" >&2
"${SUDO[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
