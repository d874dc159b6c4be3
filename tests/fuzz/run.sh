#!/usr/bin/env bash
# Fuzzes for a given time: tests/fuzz/run.sh SECONDS [JOBS] [TARGET]
# TARGET: jpeg (the input path, the default), uris (the reading of a dropped URI list) or
# animation (the encoders' files read back).
# Builds build-fuzz with clang, libFuzzer, ASan and UBSan, then fuzzes from the seed corpus.
# New inputs collect in build-fuzz/corpus (corpus-uris, corpus-animation); crashes, hangs and
# memory hogs land in build-fuzz/findings (turn each into a file under tests/fuzz/regressions,
# tests/fuzz/uris or tests/fuzz/animation).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-600}
jobs=${2:-1}
target=${3:-jpeg}
build=$root/build-fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKINOQ_FUZZ=ON -DKINOQ_GUI=OFF >/dev/null
parallel=()
((jobs > 1)) && parallel=(-jobs="$jobs" -workers="$jobs")
mkdir -p "$build/findings"
cd "$build/findings"
case $target in
  jpeg)
    cmake --build "$build" --target kinoq_fuzz -j 2
    mkdir -p "$build/corpus"
    seeds=("$root/tests/fuzz/corpus")
    [[ -d $root/tests/fuzz/regressions ]] && seeds+=("$root/tests/fuzz/regressions")
    # -malloc_limit_mb: no picture the target decodes (at most 4 megapixels) justifies one
    # allocation of that size. -timeout: a sheet-sized progressive picture takes about a second
    # of processor time under the sanitizers (two full decodes, four part decodes, two exports);
    # the limit is wall time, which a machine shared with builds stretches several times.
    "$build/tests/fuzz/kinoq_fuzz" "$build/corpus" "${seeds[@]}" \
      -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=1024 -malloc_limit_mb=256 \
      -dict="$root/tests/fuzz/jpeg.dict" -print_final_stats=1 -artifact_prefix="$build/findings/" "${parallel[@]}"
    ;;
  uris)
    cmake --build "$build" --target kinoq_fuzz_uris -j 2
    mkdir -p "$build/corpus-uris"
    "$build/tests/fuzz/kinoq_fuzz_uris" "$build/corpus-uris" "$root/tests/fuzz/uris" \
      -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$build/findings/" "${parallel[@]}"
    ;;
  animation)
    cmake --build "$build" --target kinoq_fuzz_animation -j 2
    mkdir -p "$build/corpus-animation"
    "$build/tests/fuzz/kinoq_fuzz_animation" "$build/corpus-animation" "$root/tests/fuzz/animation" \
      -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=1024 \
      -print_final_stats=1 -artifact_prefix="$build/findings/" "${parallel[@]}"
    ;;
  *)
    echo "run.sh: unknown target $target (jpeg, uris or animation)" >&2
    exit 2
    ;;
esac
