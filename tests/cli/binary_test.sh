#!/usr/bin/env bash
# The installed program as a script calls it: exit statuses, streams, the files, no Qt.
# Usage: binary_test.sh PATH/TO/kinoquad-export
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

# A 64 x 48 colour sheet of noise (small layout), from a PPM made here.
{
  printf 'P6\n64 48\n255\n'
  head -c $((64 * 48 * 3)) /dev/urandom
} >sheet.ppm
cjpeg -quality 90 -outfile sheet.jpg sheet.ppm || exit 1
mkdir out

"$exe" -o out sheet.jpg >stdout.txt 2>stderr.txt
check "one sheet: status" 0 $?
check "one sheet: stdout" "" "$(cat stdout.txt)"
check "one sheet: stderr" "" "$(cat stderr.txt)"
check "one sheet: files" "$(printf 'Kinoq%02d.bmp\n' {1..16})" "$(ls out)"
check "one sheet: size" 46710 "$(stat -c %s out/Kinoq16.bmp)"

cp sheet.jpg other.jpg
"$exe" -o out -j 2 sheet.jpg missing.jpg other.jpg 2>stderr.txt
check "a failed sheet: status" 1 $?
check "a failed sheet: stderr" "missing.jpg: ﾌｧｲﾙ missing.jpg は開けません." "$(cat stderr.txt)"
check "a failed sheet: the others" "16 16" "$(ls out/sheet | wc -l) $(ls out/other | wc -l)"

"$exe" 2>stderr.txt
check "no sheet: status" 2 $?
check "no sheet: stderr" "kinoquad-export: シートを指定してください." "$(head -n 1 stderr.txt)"

"$exe" --version >stdout.txt
check "version: status" 0 $?
check "version: stdout" "kinoquad-export $2" "$(cat stdout.txt)"

check "no Qt linked" "" "$(ldd "$exe" | grep -i qt)"

exit $((failures > 0))
