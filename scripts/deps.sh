#!/usr/bin/env bash
# Installs the Debian packages Kinoquad needs to build, run and test, when any is missing.
set -euo pipefail

PACKAGES=(
  # build
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libjpeg62-turbo-dev
  gettext
  # the frames as PNG, animated GIF (palette by libimagequant) and animated WebP
  libspng-dev libgif-dev libimagequant-dev libwebp-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg-turbo-progs
  # kinoquad-export's tests: the system's messages in Japanese, its bash completion
  libc-l10n bash-completion
  # independent readers of the PNG, GIF and WebP files (also for bench/)
  webp giflib-tools netpbm
  xvfb xauth xdotool x11-utils
  # tests/e2e: holds the program in the middle of an export to kill it there
  strace
  desktop-file-utils file
  # scripts/screenshots.sh: a window manager for the title bars, on a session bus of its own
  xfwm4 dbus
  imagemagick time python3
  clang libclang-rt-14-dev
  # the Japanese Gothic the windows are drawn with
  fonts-ipafont-gothic fontconfig
  # Japanese texts of Qt's own dialogs (file dialog, message box buttons)
  qt6-translations-l10n
)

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
