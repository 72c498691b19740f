#!/usr/bin/env bash
# Builds the panel twice (plain, and with AddressSanitizer and UndefinedBehaviorSanitizer),
# runs the whole suite in both, and lints the sources once. Every part runs even when one
# before it failed, so one run shows every failure; the last lines say how each part went.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Sets `outcome` to "passed", or to the step that failed.
run_suite() {
    local dir=$1
    shift
    if ! cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null; then
        outcome="configuring failed"
    elif ! cmake --build "$dir" -j "$jobs"; then
        outcome="the build failed"
    elif ! ctest --test-dir "$dir" --output-on-failure -j "$jobs"; then
        outcome="tests failed"
    else
        outcome=passed
    fi
}

echo "== plain build"
run_suite build/release -DVARNEL_TESTS=ON
plain=$outcome
# Between the two builds, so that the suite's own summary closes the run.
echo "== lint (format, clang-tidy, clazy), once, over the plain build's compile commands"
if [ "$plain" = "configuring failed" ]; then
    lint="not run: the plain build has no compile commands"
elif tools/lint.sh build/release; then
    lint=passed
else
    lint=failed
fi
echo "== sanitizer build"
run_suite build/asan -DVARNEL_TESTS=ON -DVARNEL_SANITIZE=ON
sanitizer=$outcome

echo "== plain build: $plain"
echo "== lint: $lint"
echo "== sanitizer build: $sanitizer"
[ "$plain" = passed ] && [ "$lint" = passed ] && [ "$sanitizer" = passed ]
