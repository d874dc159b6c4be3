#!/usr/bin/env bash
# Every English text of both programs (marked N_ where it is written, or given to Tr as written)
# has its Japanese in po/ja.po, and po/ja.po holds no text the programs no longer say. The
# texts are found by xgettext, the comparison is msgcmp's.
# Usage: catalogue_test.sh SOURCE_FOLDER
set -euo pipefail
cd "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
find src -name '*.cpp' -o -name '*.h' | sort >"$work/files"
xgettext --language=C++ --from-code=UTF-8 --keyword=N_ --keyword=Tr -f "$work/files" \
  -o "$work/texts.pot"
# An untranslated entry counts as missing.
msgcmp -N po/ja.po "$work/texts.pot"
msgcmp -N --use-untranslated "$work/texts.pot" po/ja.po
