#!/usr/bin/env bash
# Builds the panel twice (plain, and with AddressSanitizer and UndefinedBehaviorSanitizer),
# runs the whole suite in both, and lints the sources once.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_suite() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== plain build"
run_suite build/release -DVARNEL_TESTS=ON
# Between the two builds, so that the suite's own summary closes the run.
echo "== lint (format, clang-tidy, clazy), once, over the plain build's compile commands"
tools/lint.sh build/release
echo "== sanitizer build"
run_suite build/asan -DVARNEL_TESTS=ON -DVARNEL_SANITIZE=ON
