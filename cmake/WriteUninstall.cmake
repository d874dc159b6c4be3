# Run by `cmake --install` after every other rule: writes KINOQ_UNINSTALL (relative to the
# prefix), a shell script that removes the files this install put under the prefix, itself last,
# and then the folders that this leaves empty: our own (named as the script's, such as
# share/kinoquad and lib/kinoquad) and any below the prefix's first two levels. Those levels are
# shared (bin, share, share/man: Debian keeps an empty /usr/local/share/man). It names files
# relative to its own place, so that it works wherever it is run from, and holds its own list,
# which neither a later install nor cpack rewrites.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(script "${root}/${KINOQ_UNINSTALL}")
cmake_path(GET KINOQ_UNINSTALL PARENT_PATH folder)
cmake_path(GET folder FILENAME ours)
file(RELATIVE_PATH up "${root}/${folder}" "${root}")
# A file outside the prefix (a packager's staging, such as cpack's without components) means
# that this is no install to remove later: no script then.
set(files)
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  file(RELATIVE_PATH relative "${root}" "${file}")
  if(relative MATCHES "^[.][.]/" OR IS_ABSOLUTE "${relative}")
    message(STATUS "No removal script: ${file} is outside ${root}")
    return()
  endif()
  string(APPEND files "${relative}\n")
endforeach()
string(APPEND files "${KINOQ_UNINSTALL}\n")
file(WRITE "${script}" "#!/bin/sh
# Removes what `cmake --install` put here: the files it listed below, then each folder that this
# leaves empty, if it is ours (${ours}) or below the prefix's first two levels (bin, share,
# share/man, ... stay).
set -eu
cd -- \"$(dirname -- \"$0\")/${up}\"
while IFS= read -r file; do
  rm -f -- \"$file\"
  folder=\${file%/*}
  while case $folder in */*/* | ${ours} | */${ours}) true ;; *) false ;; esac &&
    rmdir -- \"$folder\" 2>/dev/null; do
    folder=\${folder%/*}
  done
done <<'END'
${files}END
")
message(STATUS "Installing: ${script}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${script}")
