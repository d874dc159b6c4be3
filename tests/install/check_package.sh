#!/usr/bin/env bash
# Makes the Debian package of a build with cpack and checks it: its files, its dependencies, and
# that lintian finds no error and no missing hardening (other warnings are allowed).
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
# The encoders' modules, in the library folder of the package's architecture.
for module in png gif webp; do
  grep -qE "^/usr/lib/[^/]+/kinoquad/$module\.so$" <<<"$files" ||
    fail "the $module module is not in the package: $(grep kinoquad/ <<<"$files")"
done
# Nothing outside /usr.
grep -v '^/usr' <<<"$files" | grep -qv '^/$' && fail "files outside /usr: $(grep -v '^/usr' <<<"$files")"

[[ $(dpkg-deb -f "$deb" Package) == kinoquad ]] || fail "the package is not named kinoquad"
# What the binaries and the encoders' modules link (found by dpkg-shlibdeps) is needed, the
# encoders' libraries with the least version the modules need; the Wayland platform, which no
# binary links, the font and Qt's translations are recommended.
has() { grep -qE "(^|, )$2( |,|$)" <<<"$(dpkg-deb -f "$deb" "$1")"; }
for package in libqt6widgets6 libqt6gui6 libqt6core6 libjpeg62-turbo libc6; do
  has Depends $package || fail "Depends lacks $package: $(dpkg-deb -f "$deb" Depends)"
done
for package in libspng0 libgif7 libimagequant0 libwebpmux3; do
  has Depends "$package \(>= [^)]+\)" ||
    fail "Depends lacks $package with its version: $(dpkg-deb -f "$deb" Depends)"
done
for package in qt6-wayland fonts-ipafont-gothic qt6-translations-l10n; do
  has Recommends $package || fail "Recommends lacks $package: $(dpkg-deb -f "$deb" Recommends)"
  has Depends $package && fail "$package is a dependency, not a recommendation"
done

# lintian runs as root here (CI); its warnings are allowed. Info tags shown too: the hardening
# tags are among them.
lintian --display-info --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || {
  cat "$work/lintian.log" >&2
  fail "lintian reports errors"
}
grep -v 'running with root privileges' "$work/lintian.log" || true
# The binaries carry Debian's hardening (fortified calls, bound relocations, ...).
grep -q ' hardening-' "$work/lintian.log" && fail "lintian finds missing hardening"
echo "package: $(basename "$deb") holds the programs, desktop files, icons and manual pages; lintian finds no error and no missing hardening"
