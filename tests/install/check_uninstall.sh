#!/usr/bin/env bash
# Follows the README's commands in the order a user may take them: installs into ~/.local of a
# scratch home, builds the Debian packages, then runs the README's removal under strace. The
# removal must change nothing outside the prefix (the packages' /usr files included) and leave
# in it no file, no folder of ours, nor any below its first two levels (bin, share, share/man, ...
# may stay).
#   check_uninstall.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh" uninstall
export HOME=$work/home
prefix=$HOME/.local
mkdir -p "$HOME"

# The README's commands, without their trailing comments: the install line, the cpack line, and
# the block after "To remove what it installed".
readme=$source/README.md
line() { grep -m1 -E "^$1" "$readme" | sed 's/  *# .*//'; }
install=$(line 'cmake --install build ')
package=$(line 'cpack -G DEB ')
removal=$(awk '/^To remove what it installed/ {seen = 1} seen && /^```sh/ {inside = 1; next}
  inside && /^```/ {exit} inside' "$readme")
[[ -n $install && -n $package && -n $removal ]] || fail "the README's install, cpack or removal is missing"

# The Kinoquad folder as the README's user has it, with this build.
checkout=$work/kinoquad
mkdir "$checkout"
for entry in "$source"/*; do ln -s "$entry" "$checkout/"; done
for name in build build-test; do
  rm -f "$checkout/$name"
  ln -s "$(cd "$build" && pwd)" "$checkout/$name"
done
cd "$checkout"
bash -euc "$install" >"$work/install.log" || fail "the README's install failed: $(cat "$work/install.log")"
bash -euc "$package" >"$work/cpack.log" 2>&1 || fail "the README's cpack failed: $(cat "$work/cpack.log")"

strace -f -y -s 4096 -o "$work/trace" \
  -e trace=unlink,unlinkat,rmdir,mkdir,mkdirat,rename,renameat,renameat2,link,linkat,symlink,symlinkat,creat,truncate,open,openat,chmod,fchmodat,chown,lchown,fchownat,chdir,fchdir,clone,clone3,fork,vfork \
  bash -euc "$removal" || fail "the README's removal failed"
changed=$(python3 "$here/changed_paths.py" "$work/trace" "$checkout")
[[ -n $changed ]] || fail "the removal changed nothing"
outside=$(grep -v "^$prefix/" <<<"$changed" | grep -v '^/dev/') &&
  fail "the removal changed paths outside $prefix: $(head -n 5 <<<"$outside")"

left=$(find "$prefix" -mindepth 1 ! -type d)
[[ -z $left ]] || fail "the removal left files: $left"
left=$(find "$prefix" -mindepth 3 -type d -o -name kinoquad)
[[ -z $left ]] || fail "the removal left folders: $left"
echo "uninstall: after the packages' build, the README's removal emptied $prefix and changed nothing outside it"
