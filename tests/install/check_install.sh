#!/usr/bin/env bash
# Installs a build into a scratch prefix, stripped, and checks what the desktop and a user need
# from it: the programs, the desktop entry, the metainfo, the icons and the manual page.
#   check_install.sh BUILD_DIR APP_ID VERSION
set -euo pipefail
build=$1
id=$2
version=$3
source "$(dirname "$0")/common.sh" install
prefix=$work

cmake --install "$build" --prefix "$prefix" --strip >/dev/null

for program in kinoquad kinoquad-export; do
  [[ -x $prefix/bin/$program ]] || fail "bin/$program missing"
  file "$prefix/bin/$program" | grep -q ', stripped' || fail "bin/$program is not stripped"
done
# The command line answers without a display.
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/kinoquad" --help) ||
  fail "kinoquad --help failed"
grep -q '\[SHEET\]' <<<"$help" || fail "kinoquad --help does not name the sheet argument"
[[ $(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/kinoquad" --version) == "Kinoquad $version" ]] ||
  fail "kinoquad --version does not say $version"

share=$prefix/share
entry=$share/applications/$id.desktop
[[ -f $entry ]] || fail "share/applications/$id.desktop missing"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
for line in 'Type=Application' 'Name=Kinoquad' 'Exec=kinoquad %f' "Icon=$id" 'MimeType=image/jpeg;'; do
  grep -qx "$line" "$entry" || fail "no line \"$line\""
done
grep -q '^Categories=.*Graphics;' "$entry" || fail "not in the Graphics category"
# English texts with Japanese translations.
for key in GenericName Comment; do
  grep "^$key=" "$entry" | LC_ALL=C grep -qv '[^ -~]' || fail "$key is not in plain English"
  grep "^$key\[ja\]=" "$entry" | LC_ALL=C grep -q '[^ -~]' || fail "no Japanese $key[ja]"
done

metainfo=$share/metainfo/$id.metainfo.xml
[[ -f $metainfo ]] || fail "the metainfo is missing"
appstreamcli validate --no-net "$metainfo" >/dev/null || {
  appstreamcli validate --no-net "$metainfo" >&2
  fail "appstreamcli rejects the metainfo"
}
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch the desktop entry"

for size in 16 32 48 64 128 256; do
  icon=$share/icons/hicolor/${size}x${size}/apps/$id.png
  file "$icon" 2>/dev/null | grep -q "PNG image data, $size x $size" || fail "no $size x $size icon"
done
file "$share/icons/hicolor/scalable/apps/$id.svg" | grep -q 'SVG' || fail "no scalable icon"

page=$share/man/man1/kinoquad.1.gz
[[ -f $page ]] || fail "the manual page is missing"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "the manual page has warnings: $warnings"
LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | grep -q 'kinoquad \[SHEET\]' || fail "the manual page has no synopsis"
echo "install: programs, desktop entry, metainfo, icons and manual page in place"
