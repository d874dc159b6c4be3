#!/usr/bin/env bash
# Makes the Debian packages of a build with cpack, kinoquad-export and kinoquad, and checks them:
# their files, their dependencies, and that lintian finds no error and no missing hardening (other
# warnings are allowed).
#   check_package.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1
id=$2
source "$(dirname "$0")/common.sh" package

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  fail "cpack failed"
}
debs=("$work"/*.deb)
((${#debs[@]} == 2)) || fail "cpack made ${#debs[@]} packages: ${debs[*]}"
deb_of() { # deb_of PACKAGE: its file among those cpack made
  local deb
  for deb in "${debs[@]}"; do
    [[ $(dpkg-deb -f "$deb" Package) == "$1" ]] && echo "$deb" && return
  done
  fail "no package $1 among ${debs[*]}"
}
cli=$(deb_of kinoquad-export)
gui=$(deb_of kinoquad)
files() { dpkg-deb -c "$1" | awk '{print $NF}' | sed 's#^\./#/#'; }

# The command line: the program, its manual page and completion, the catalogue both programs read.
expected_cli=(
  /usr/bin/kinoquad-export /usr/share/man/man1/kinoquad-export.1.gz
  /usr/share/bash-completion/completions/kinoquad-export
  /usr/share/locale/ja/LC_MESSAGES/kinoquad.mo
  /usr/share/doc/kinoquad-export/copyright /usr/share/doc/kinoquad-export/changelog.gz
)
# The windows: the program, its manual page, the desktop files and icons.
expected_gui=(
  /usr/bin/kinoquad
  "/usr/share/applications/$id.desktop" "/usr/share/metainfo/$id.metainfo.xml"
  "/usr/share/icons/hicolor/scalable/apps/$id.svg"
  /usr/share/man/man1/kinoquad.1.gz
  /usr/share/doc/kinoquad/copyright /usr/share/doc/kinoquad/changelog.gz
)
for size in 16 32 48 64 128 256; do expected_gui+=("/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"); done
files "$cli" >"$work/cli.files"
files "$gui" >"$work/gui.files"
for path in "${expected_cli[@]}"; do
  grep -qx "$path" "$work/cli.files" || fail "$path is not in kinoquad-export"
done
for path in "${expected_gui[@]}"; do
  grep -qx "$path" "$work/gui.files" || fail "$path is not in kinoquad"
done
# The encoders' modules, in the library folder of the package's architecture.
for module in png gif webp mp4 apng; do
  grep -qE "^/usr/lib/[^/]+/kinoquad/$module\.so$" "$work/cli.files" ||
    fail "the $module module is not in kinoquad-export: $(grep kinoquad/ "$work/cli.files")"
done
# No file in both (dpkg refuses to install the second), none outside /usr.
shared=$(sort "$work/cli.files" "$work/gui.files" | grep -v '/$' | uniq -d)
[[ -z $shared ]] || fail "files in both packages: $shared"
outside=$(cat "$work/cli.files" "$work/gui.files" | grep -v '^/usr' | grep -vx '/') &&
  fail "files outside /usr: $outside"

# What the binaries and the encoders' modules link (found by dpkg-shlibdeps, with versions) is
# needed; the command line needs no Qt. The
# windows need the command line's package of the same version; the Wayland platform, which no
# binary links, the font and Qt's translations are recommended.
field() { dpkg-deb -f "$1" "$2"; }
has() { grep -qE "(^|, )$3( |,|$)" <<<"$(field "$1" "$2")"; }
version=$(field "$cli" Version)
[[ $(field "$gui" Version) == "$version" ]] || fail "the packages' versions differ"
for package in libjpeg62-turbo libc6; do
  has "$cli" Depends $package || fail "kinoquad-export's Depends lacks $package: $(field "$cli" Depends)"
done
# The encoders' libraries, found by dpkg-shlibdeps over the modules, with the least version the
# modules need.
for package in libspng0 libgif7 libimagequant0 libwebpmux3 libavcodec59 libavformat59 libswscale6; do
  has "$cli" Depends "$package \(>= [^)]+\)" ||
    fail "kinoquad-export's Depends lacks $package with its version: $(field "$cli" Depends)"
done
grep -qE '(^|, )libc6 \(>= [0-9]' <<<"$(field "$cli" Depends)" ||
  fail "kinoquad-export's Depends has no versioned libc6: $(field "$cli" Depends)"
field "$cli" Depends | grep -q 'qt6' && fail "kinoquad-export depends on Qt: $(field "$cli" Depends)"
field "$cli" Recommends | grep -q 'qt6' && fail "kinoquad-export recommends Qt: $(field "$cli" Recommends)"
for package in libqt6widgets6 libqt6gui6 libqt6core6 libc6; do
  has "$gui" Depends $package || fail "kinoquad's Depends lacks $package: $(field "$gui" Depends)"
done
has "$gui" Depends "kinoquad-export \\(= $version\\)" ||
  fail "kinoquad does not depend on kinoquad-export (= $version): $(field "$gui" Depends)"
for package in qt6-wayland fonts-ipafont-gothic qt6-translations-l10n; do
  has "$gui" Recommends $package || fail "Recommends lacks $package: $(field "$gui" Recommends)"
  has "$gui" Depends $package && fail "$package is a dependency, not a recommendation"
done

# lintian runs as root here (CI); its warnings are allowed. Info tags shown too: the hardening
# tags are among them.
lintian --display-info --fail-on error --tag-display-limit 0 "$cli" "$gui" >"$work/lintian.log" 2>&1 || {
  cat "$work/lintian.log" >&2
  fail "lintian reports errors"
}
grep -v 'running with root privileges' "$work/lintian.log" || true
# The binaries carry Debian's hardening (fortified calls, bound relocations, ...).
grep -q ' hardening-' "$work/lintian.log" && fail "lintian finds missing hardening"
echo "package: $(basename "$cli") holds the command line, $(basename "$gui") the windows; lintian finds no error and no missing hardening"
