#!/usr/bin/env bash
# Sets up everything Kinoquad needs, builds it and runs every test; with --quick, only the quick
# tier of the plain build (the tests labelled "quick", see tests/CMakeLists.txt). It builds in
# folders of its own (build-test, build-asan, build-fuzz), so that ./run.sh's build/ stays built.
set -euo pipefail
cd "$(dirname "$0")"
quick=false
case "${1:-}" in
  --quick) quick=true ;;
  "") ;;
  *)
    echo "usage: ./test.sh [--quick]" >&2
    exit 2
    ;;
esac
scripts/deps.sh test

# The sources as .clang-format lays them out.
find src tests bench \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 clang-format --dry-run --Werror

# Warnings are errors here.
scripts/build.sh build-test -DBUILD_TESTING=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
export QT_QPA_PLATFORM=offscreen
if $quick; then
  exec ctest --test-dir build-test --output-on-failure -j "$(nproc)" -L quick
fi
ctest --test-dir build-test --output-on-failure -j "$(nproc)"

# The whole suite again under AddressSanitizer (LeakSanitizer on) and UndefinedBehaviorSanitizer;
# any report fails its test.
scripts/build.sh build-asan -DKINOQ_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$(nproc)"

# The libFuzzer builds of the fuzz targets, each run once over its seed corpus and regressions.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKINOQ_FUZZ=ON \
  -DKINOQ_GUI=OFF >/dev/null
cmake --build build-fuzz --target kinoq_fuzz kinoq_fuzz_uris kinoq_fuzz_animation -j "$(nproc)"
ctest --test-dir build-fuzz --output-on-failure -R '^fuzz_'
