#!/usr/bin/env bash
# Installs a build into a scratch prefix and checks what the desktop needs from it.
#   check_install.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/kinoq-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() {
  echo "install: $*" >&2
  exit 1
}

[[ -x $prefix/bin/kinoquad ]] || fail "bin/kinoquad missing"
entry=$prefix/share/applications/kinoquad.desktop
[[ -f $entry ]] || fail "share/applications/kinoquad.desktop missing"
icon=$prefix/share/icons/hicolor/256x256/apps/kinoquad.png
[[ -f $icon ]] || fail "the icon is missing"
file "$icon" | grep -q 'PNG image data, 256 x 256' || fail "the icon is not a 256 x 256 PNG"

desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
for line in 'Type=Application' 'Name=Kinoquad' 'Exec=kinoquad' 'Icon=kinoquad' \
  'MimeType=image/jpeg;'; do
  grep -qx "$line" "$entry" || fail "no line \"$line\""
done
grep -q '^Categories=.*Graphics;' "$entry" || fail "not in the Graphics category"
# The comment is Japanese: it holds characters outside ASCII.
grep '^Comment=' "$entry" | LC_ALL=C grep -q '[^ -~]' || fail "the comment is not Japanese"
echo "install: program, desktop entry and icon in place"
