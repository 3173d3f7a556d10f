#!/usr/bin/env bash
# Installs what is missing, checks that clang-format would change no C++ file, builds everything with
# AddressSanitizer and UndefinedBehaviorSanitizer, runs the fuzz targets for a bounded time when clang is there, then
# every test through ctest.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
./scripts/install-deps.sh --with-test-tools
./scripts/check-format.sh
jobs="$(nproc)"

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=ON -DQV_WARNINGS_AS_ERRORS=ON
cmake --build build-test -j "$jobs"

if command -v clang++ > /dev/null && [ -x fuzz/run-fuzzers.sh ]; then
  # 360 s shared by the fuzz targets: 45 s each for eight.
  fuzz/run-fuzzers.sh "$here/build-fuzz" "${QV_FUZZ_SECONDS:-360}"
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
cd build-test
ctest --output-on-failure --no-tests=error -j "$jobs"
