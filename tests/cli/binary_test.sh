#!/usr/bin/env bash
# The built program as a script calls it: exit statuses, streams, the files, standard input, the
# messages and --help in English (LC_ALL=C) and Japanese, no Qt.
# Usage: binary_test.sh PATH/TO/kinoquad-export VERSION LOCPATH
# (LOCPATH: a folder holding the locale ja_JP.UTF-8, as localedef writes it)
set -uo pipefail
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [[ "$2" != "$3" ]]; then
    printf 'FAIL: %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}
export LC_ALL=C
unset LANGUAGE LANG
# Japanese without generating a locale: LANGUAGE is honoured under C.UTF-8 (not under C).
ja=(env LANGUAGE=ja LC_ALL=C.UTF-8)
# A Japanese locale proper, from the build's own locale folder.
ja_jp=(env LOCPATH="$3" LC_ALL=ja_JP.UTF-8)

# A 640 x 480 colour sheet of noise (small layout), and a 64 x 48 one too small for its frames,
# from PPMs made here.
for size in "640 480 sheet" "64 48 tiny"; do
  read -r width height name <<<"$size"
  {
    printf 'P6\n%d %d\n255\n' "$width" "$height"
    head -c $((width * height * 3)) /dev/urandom
  } >"$name.ppm"
  cjpeg -quality 90 -outfile "$name.jpg" "$name.ppm" || exit 1
done

"$exe" -o out sheet.jpg >stdout.txt 2>stderr.txt
check "one sheet: status" 0 $?
check "one sheet: stdout" "" "$(cat stdout.txt)"
check "one sheet: stderr" "" "$(cat stderr.txt)"
check "one sheet: files" "$(printf 'Kinoq%02d.bmp\n' {1..16})" "$(ls out)"
check "one sheet: size" 46710 "$(stat -c %s out/Kinoq16.bmp)"

"$exe" --output=from/stdin - <sheet.jpg 2>stderr.txt
check "standard input: status" 0 $?
check "standard input: stderr" "" "$(cat stderr.txt)"
check "standard input: the same files" "" "$(diff -r out from/stdin)"
cat sheet.jpg | "$exe" -o piped -
check "standard input from a pipe" "" "$(diff -r out piped)"
cp sheet.jpg other.jpg
"$exe" -o several - other.jpg <sheet.jpg
check "standard input among several: its own folder" "" "$(diff -r out several/sheet-1)"
"$exe" -o twice - - <sheet.jpg 2>/dev/null
check "standard input twice: status" 2 $?

"$exe" -o out -j 2 sheet.jpg missing.jpg other.jpg 2>stderr.txt
check "a failed sheet: status" 1 $?
check "a failed sheet: stderr" \
  "kinoquad-export: missing.jpg: cannot open the file: No such file or directory" \
  "$(cat stderr.txt)"
check "a failed sheet: the others" "16 16" "$(ls out/sheet | wc -l) $(ls out/other | wc -l)"

# The core's messages in both languages: their own texts, the system's words as cat says them,
# libjpeg's in English.
printf 'not a jpeg' >bad.jpg
"$exe" bad.jpg 2>stderr.txt
check "English: a JPEG error" \
  "kinoquad-export: bad.jpg: JPEG error #53 (Not a JPEG file: starts with 0x6e 0x6f)" \
  "$(cat stderr.txt)"
for lang in ja ja_jp; do
  declare -n env_of="$lang"
  "${env_of[@]}" "$exe" missing.jpg 2>stderr.txt
  check "Japanese ($lang): status" 1 $?
  reason=$("${env_of[@]}" cat missing.jpg 2>&1 | sed 's/^cat: missing.jpg: //')
  check "Japanese ($lang): a file that cannot be opened" \
    "kinoquad-export: missing.jpg: ファイルを開けません: $reason" "$(cat stderr.txt)"
  "${env_of[@]}" "$exe" bad.jpg 2>stderr.txt
  check "Japanese ($lang): a JPEG error" \
    "kinoquad-export: bad.jpg: JPEG ｴﾗｰ #53 (Not a JPEG file: starts with 0x6e 0x6f)" \
    "$(cat stderr.txt)"
  "${env_of[@]}" "$exe" 2>stderr.txt
  check "Japanese ($lang): no sheet: status" 2 $?
  check "Japanese ($lang): no sheet" "kinoquad-export: シートを指定してください
使い方は kinoquad-export --help で表示されます" "$(cat stderr.txt)"
done
check "ja_JP.UTF-8: the system's words are Japanese" 1 \
  "$("${ja_jp[@]}" cat missing.jpg 2>&1 | grep -c 'ファイル')"

"$exe" 2>stderr.txt
check "no sheet: status" 2 $?
check "no sheet: stderr" "kinoquad-export: no sheet given
Try 'kinoquad-export --help' for more information." "$(cat stderr.txt)"

# --help in 80 columns, in both languages (wc -L counts display columns under UTF-8).
check "help: English" "Usage: kinoquad-export [OPTION]... SHEET..." "$("$exe" --help | head -n 1)"
check "help: Japanese" "使い方: kinoquad-export [オプション]... シート..." \
  "$("${ja[@]}" "$exe" --help | head -n 1)"
for lang in C ja; do
  if [[ $lang == C ]]; then help=$("$exe" --help); else help=$("${ja[@]}" "$exe" --help); fi
  width=$(printf '%s\n' "$help" | LC_ALL=C.UTF-8 wc -L)
  check "help fits 80 columns ($lang, $width)" 1 $((width <= 80 && width > 40))
done

"$exe" --version >stdout.txt
check "version: status" 0 $?
check "version: first line" "kinoquad-export (Kinoquad) $2" "$(head -n 1 stdout.txt)"
check "version: licence" "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>." \
  "$(sed -n 3p stdout.txt)"
check "version: Japanese licence" "ライセンス GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>." \
  "$("${ja[@]}" "$exe" --version | sed -n 3p)"

# Refusals in Japanese: an option given with a format it does not apply to, and a sheet too
# small for its frames (a warning; --strict: a failure).
"${ja[@]}" "$exe" --speed=low tiny.jpg 2>stderr.txt
check "Japanese: option not for the format: status" 2 $?
check "Japanese: option not for the format" "kinoquad-export: --speed は --format=bmp には使えません (gif, webp, mp4, apng のみ)
使い方は kinoquad-export --help で表示されます" "$(cat stderr.txt)"
"${ja[@]}" "$exe" -o small tiny.jpg 2>stderr.txt
check "Japanese: too small: status" 0 $?
check "Japanese: too small" \
  "kinoquad-export: tiny.jpg: 警告: コマが画像 (64 × 48) の外にはみ出しています。必要な大きさは 632 × 474 です" \
  "$(cat stderr.txt)"
"${ja[@]}" "$exe" --strict -o strict tiny.jpg 2>stderr.txt
check "Japanese: too small, --strict: status" 1 $?
check "Japanese: too small, --strict" \
  "kinoquad-export: tiny.jpg: コマが画像 (64 × 48) の外にはみ出しています。必要な大きさは 632 × 474 です" \
  "$(cat stderr.txt)"
check "--strict: nothing written" "" "$(ls -d strict 2>/dev/null)"

# Names in messages as cat quotes them, in each locale: a name that would retitle and clear the
# terminal and forge a report line stays within its one line, and a Japanese name is readable
# under a UTF-8 locale. cat names a file it cannot open as kinoquad-export does.
forged=$'\e]0;PWNED\a\e[2J\nkinoquad-export: fake.jpg: everything fine\n.jpg'
# shellcheck disable=SC2034 # read through env_of
english=(env)
# English texts under a UTF-8 locale: no catalogue is loaded, yet the characters are the locale's.
# shellcheck disable=SC2034 # read through env_of
c_utf8=(env LC_ALL=C.UTF-8)
declare -A cannot_open=([english]="cannot open the file" [ja_jp]="ファイルを開けません"
  [c_utf8]="cannot open the file")
for lang in english ja_jp c_utf8; do
  declare -n env_of="$lang"
  for name in "$forged" "日本 語.jpg"; do
    said=$("${env_of[@]}" cat -- "$name" 2>&1)  # cat: NAME: REASON
    quoted=${said#cat: } reason=${said##*: }
    quoted=${quoted%: *}
    "${env_of[@]}" "$exe" -- "$name" 2>stderr.txt
    check "$lang: a name quoted as cat quotes it: $quoted" \
      "kinoquad-export: $quoted: ${cannot_open[$lang]}: $reason" "$(cat stderr.txt)"
  done
done
quoted=$(cat -- "$forged" 2>&1 | sed 's/^cat: //; s/: [^:]*$//')
no_controls() {  # no_controls DESCRIPTION LINES: stderr.txt is LINES lines of printable ASCII
  check "$1: printable" "" "$(tr -d '\n -~' <stderr.txt)"
  check "$1: lines" "$2" "$(wc -l <stderr.txt)"
}
"$exe" "$forged" 2>stderr.txt
no_controls "a forged name, missing" 1
printf 'not a jpeg' >"$forged"
"$exe" "$forged" 2>stderr.txt
check "a forged name, not a JPEG" \
  "kinoquad-export: $quoted: JPEG error #53 (Not a JPEG file: starts with 0x6e 0x6f)" \
  "$(cat stderr.txt)"
no_controls "a forged name, not a JPEG" 1
"$exe" -o "$forged" sheet.jpg 2>stderr.txt
check "a forged name, not a folder" \
  "kinoquad-export: $quoted: not a folder (the output folder must be one)
Try 'kinoquad-export --help' for more information." "$(cat stderr.txt)"
no_controls "a forged name, not a folder" 2

# The progress line only on a terminal that is not dumb: script(1) gives the program one.
cp sheet.jpg third.jpg
for term in xterm dumb; do
  TERM=$term script -qec "'$exe' -o tty-$term sheet.jpg other.jpg third.jpg" /dev/null >tty.txt
  codes=$(tr -cd '\033' <tty.txt | wc -c)
  if [[ $term == dumb ]]; then
    check "TERM=dumb: no control codes" 0 "$codes"
  else
    check "a terminal: the progress line is drawn" 1 $((codes > 0))
  fi
done
"$exe" -o piped-err sheet.jpg other.jpg third.jpg 2>stderr.txt
check "standard error not a terminal: no control codes" 0 "$(tr -cd '\033\r' <stderr.txt | wc -c)"

check "no Qt linked" "" "$(ldd "$exe" | grep -i qt)"

exit $((failures > 0))
