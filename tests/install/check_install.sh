#!/usr/bin/env bash
# Installs a build as the README tells a user to, into ~/.local of a scratch home, stripped, and
# checks what the desktop and a user need from it: the programs, the desktop entry (offered for
# opening files, never made the default viewer, matched to the running window), the metainfo,
# the icons and the manual pages.
#   check_install.sh BUILD_DIR APP_ID VERSION
set -euo pipefail
build=$1
id=$2
version=$3
source "$(dirname "$0")/common.sh" install
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
export XDG_CONFIG_DIRS=$work/etc
prefix=$HOME/.local

cmake --install "$build" --prefix "$prefix" --strip >/dev/null

for program in kinoquad kinoquad-export; do
  [[ -x $prefix/bin/$program ]] || fail "bin/$program missing"
  file "$prefix/bin/$program" | grep -q ', stripped' || fail "bin/$program is not stripped"
done
# The command line answers without a display.
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/kinoquad" --help) ||
  fail "kinoquad --help failed"
grep -q '\[SHEET\]' <<<"$help" || fail "kinoquad --help does not name the sheet argument"
[[ $(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/kinoquad" --version | head -n 1) == "kinoquad (Kinoquad) $version" ]] ||
  fail "kinoquad --version does not say $version"
# Both programs find the installed catalogue beside them.
[[ $(env -u DISPLAY LC_ALL=C.UTF-8 LANGUAGE=ja "$prefix/bin/kinoquad" --help | head -n 1) == "使い方: kinoquad [オプション]... [シート]" ]] ||
  fail "an installed kinoquad does not find its Japanese texts"
[[ $(LC_ALL=C.UTF-8 LANGUAGE=ja "$prefix/bin/kinoquad-export" --help | head -n 1) == "使い方: kinoquad-export [オプション]... シート..." ]] ||
  fail "an installed kinoquad-export does not find its Japanese texts"
# The encoders' modules under the prefix's library folder, found by the installed program.
for format in png gif webp mp4 apng; do
  find "$prefix/lib" -path "*/kinoquad/$format.so" | grep -q . ||
    fail "no $format module under $prefix/lib"
done
convert -size 640x480 gradient: "$work/sheet.jpg"
for format in png gif webp mp4 apng; do
  "$prefix/bin/kinoquad-export" --format $format -o "$work/$format" "$work/sheet.jpg" ||
    fail "the installed kinoquad-export cannot write $format"
done

share=$prefix/share
entry=$share/applications/$id.desktop
[[ -f $entry ]] || fail "share/applications/$id.desktop missing"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
for line in 'Type=Application' 'Name=Kinoquad' 'Exec=kinoquad %f' "Icon=$id"; do
  grep -qx "$line" "$entry" || fail "no line \"$line\""
done
grep -q '^Categories=.*Graphics;' "$entry" || fail "not in the Graphics category"
# English texts with Japanese translations.
for key in GenericName Comment; do
  grep "^$key=" "$entry" | LC_ALL=C grep -qv '[^ -~]' || fail "$key is not in plain English"
  grep "^$key\[ja\]=" "$entry" | LC_ALL=C grep -q '[^ -~]' || fail "no Japanese $key[ja]"
done

# The summaries name every format written.
for key in Comment 'Comment\[ja\]'; do
  for format in BMP PNG GIF WebP; do
    grep "^$key=" "$entry" | grep -q "$format" || fail "$key does not name $format"
  done
done

# The JPEG viewer the user has stays the default, as a desktop sees it once it has indexed the
# folders (update-desktop-database), and Kinoquad is one of the applications to open a file with.
viewers=$work/system/applications
mkdir -p "$viewers" "$work/bin"
printf '[Desktop Entry]\nType=Application\nName=Other viewer\nExec=other-viewer %%f\nMimeType=image/jpeg;\n' \
  >"$viewers/other-viewer.desktop"
# Stand-ins that say what they were started with.
for program in other-viewer kinoquad; do
  printf '#!/bin/sh\necho "%s $*" >"%s/started"\n' "$program" "$work" >"$work/bin/$program"
  chmod +x "$work/bin/$program"
done
update-desktop-database "$viewers" "$share/applications"
desktop() {
  env XDG_DATA_DIRS="$work/system:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" \
    PATH="$work/bin:$PATH" "$@"
}
mime=$(desktop gio mime image/jpeg) || fail "gio mime failed"
default=$(sed -n 's/^Default application for .*: //p' <<<"$mime")
[[ -n $default ]] || fail "no default JPEG viewer: $mime"
[[ $default != "$id.desktop" ]] || fail "installing made Kinoquad the default JPEG viewer"
desktop gio launch "$entry" "$work/sheet.jpg" || fail "gio launch of the entry failed"
for _ in $(seq 50); do [[ -s $work/started ]] && break; sleep 0.1; done
[[ $(cat "$work/started" 2>/dev/null) == "kinoquad $work/sheet.jpg" ]] ||
  fail "opening a file with the entry started: $(cat "$work/started" 2>/dev/null)"

# The entry's window class is the one the program's window has.
start_display 800x600 || fail "Xvfb did not start"
"$prefix/bin/kinoquad" >"$work/kinoquad.log" 2>&1 &
pids+=($!)
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Kinoquad$' | head -n1) || true
[[ -n $window ]] || fail "the main window did not appear: $(cat "$work/kinoquad.log")"
class=$(xprop -id "$window" WM_CLASS | sed 's/.*, "\(.*\)"$/\1/')
grep -qx "StartupWMClass=$class" "$entry" || fail "the window's class is $class, the entry says $(grep StartupWMClass "$entry")"

metainfo=$share/metainfo/$id.metainfo.xml
[[ -f $metainfo ]] || fail "the metainfo is missing"
# Strict: any issue but the pedantic ones fails.
appstreamcli validate --strict --no-net "$metainfo" >/dev/null || {
  appstreamcli validate --strict --no-net --explain "$metainfo" >&2
  fail "appstreamcli rejects the metainfo"
}
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch the desktop entry"
for tag in '<project_license>GPL-3.0-or-later</project_license>' '<url type="homepage">' \
  '<developer_name>' '<screenshot type="default">' '<release version='; do
  grep -qF "$tag" "$metainfo" || fail "the metainfo has no $tag"
done
for format in BMP PNG GIF WebP; do
  grep '<summary>' "$metainfo" | grep -q "$format" || fail "the metainfo's summary does not name $format"
done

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

# kinoquad-export's page explains every option its --help names.
page=$share/man/man1/kinoquad-export.1.gz
[[ -f $page ]] || fail "kinoquad-export's manual page is missing"
text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
while read -r option; do
  grep -qE -- "(^|[ ,])$option([=, ]|$)" <<<"$text" || fail "kinoquad-export's manual page lacks $option"
done < <(LC_ALL=C "$prefix/bin/kinoquad-export" --help | grep -oE -- '--[a-z]+(-[a-z]+)*' | sort -u)
echo "install: programs, desktop entry, metainfo, icons and manual pages in place"
