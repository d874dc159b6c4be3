#!/usr/bin/env bash
# Makes the Debian package of a build with cpack and checks it: its files, its dependencies, and
# that lintian finds no error (warnings are allowed).
#   check_package.sh BUILD_DIR SOURCE_DIR APP_ID
set -euo pipefail
build=$1
source=$2
id=$3
source "$(dirname "$0")/common.sh" package

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  fail "cpack failed"
}
debs=("$work"/*.deb)
((${#debs[@]} == 1)) || fail "cpack made ${#debs[@]} packages"
deb=${debs[0]}

files=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's#^\./#/#')
expected=(
  /usr/bin/kinoquad /usr/bin/kinoquad-export
  "/usr/share/applications/$id.desktop" "/usr/share/metainfo/$id.metainfo.xml"
  "/usr/share/icons/hicolor/scalable/apps/$id.svg"
  /usr/share/man/man1/kinoquad.1.gz
  /usr/share/doc/kinoquad/copyright /usr/share/doc/kinoquad/changelog.gz
)
for size in 16 32 48 64 128 256; do expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"); done
# kinoquad-export's manual page and completion, where the source has them.
[[ -f $source/data/kinoquad-export.1 ]] && expected+=(/usr/share/man/man1/kinoquad-export.1.gz)
[[ -f $source/data/kinoquad-export.bash-completion ]] &&
  expected+=(/usr/share/bash-completion/completions/kinoquad-export)
for path in "${expected[@]}"; do
  grep -qx "$path" <<<"$files" || fail "$path is not in the package"
done
# Nothing outside /usr.
grep -v '^/usr' <<<"$files" | grep -qv '^/$' && fail "files outside /usr: $(grep -v '^/usr' <<<"$files")"

[[ $(dpkg-deb -f "$deb" Package) == kinoquad ]] || fail "the package is not named kinoquad"
depends=$(dpkg-deb -f "$deb" Depends)
# What the binaries link (found by dpkg-shlibdeps), the Wayland platform, which no binary links,
# and the encoders' libraries, opened when a format needs them.
for package in libqt6widgets6 libqt6gui6 libqt6core6 libjpeg62-turbo libc6 qt6-wayland \
  libspng0 libgif7 libimagequant0 libwebpmux3; do
  grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done

# lintian runs as root here (CI); its warnings are allowed.
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || {
  cat "$work/lintian.log" >&2
  fail "lintian reports errors"
}
grep -v 'running with root privileges' "$work/lintian.log" || true
echo "package: $(basename "$deb") holds the programs, desktop files, icons and manual pages; lintian finds no error"
