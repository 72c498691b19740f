#!/usr/bin/env bash
# Builds the panel twice (plain, and with AddressSanitizer and UndefinedBehaviorSanitizer),
# runs the whole suite in both, and lints the sources once; then builds it for arm64 (a
# Raspberry Pi) and runs the whole suite again under qemu; then builds it for Windows, runs the
# whole suite under wine, makes the setup program and proves it under wine, installed and used
# with the mouse. Every part runs even when one before it failed, so one run shows every
# failure; the last lines say how each part went and how long it took, and each suite's counts
# (tools/test-summary.py, from CTest's JUnit file): passed, failed, skipped and run again, then
# each skipped test with its reason and each test run again with why. A suite passes only when
# CTest and that summary both say so.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
tools/setup.sh --arm64

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# run_suite DIR PART [CMAKE_OPTION...]
# Sets `outcome` to "passed", or to the step that failed, `took` to how long the build and the
# tests ran, and `counts` to the suite's summary.
run_suite() {
    local dir=$1 part=$2 built
    shift 2
    counts="$part: not run"
    SECONDS=0
    if ! cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null; then
        outcome="configuring failed"
    elif ! cmake --build "$dir" -j "$jobs"; then
        outcome="the build failed"
    else
        built=$(elapsed)
        SECONDS=0
        if ! tools/ctest-run.sh "$dir"; then
            outcome="tests failed"
        else
            outcome=passed
        fi
        took="build $built, tests $(elapsed)"
        summarize "$dir" "$part"
        return
    fi
    took=$(elapsed)
}

# summarize DIR PART: `counts` from the suite's JUnit file; a summary that finds a failure CTest
# did not count (a skip for want of what set-up installs, a skip with no reason) fails the part.
summarize() {
    if ! counts=$(tools/test-summary.py "$1/ctest-junit.xml" "$2") && [ "$outcome" = passed ]; then
        outcome="the summary found failures"
    fi
}

elapsed() {
    printf '%d min %02d s' $((SECONDS / 60)) $((SECONDS % 60))
}

# Line tables are all the debug information a failing test's backtrace reads; full -g costs a
# quarter of the compile time, and the sanitizers' instrumentation at -O2 more than doubles it,
# where -Og keeps every check and a readable stack.
echo "== plain build"
run_suite build/release "plain build" -DVARNEL_TESTS=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
plain=$outcome
plain_took=$took
plain_counts=$counts
# After the plain build, whose compile commands it reads, and before the other builds, so that
# a suite's own summary closes the run.
echo "== lint (format, clang-tidy, clazy), once, over the plain build's compile commands"
SECONDS=0
if [ "$plain" = "configuring failed" ]; then
    lint="not run: the plain build has no compile commands"
elif tools/lint.sh build/release; then
    lint=passed
else
    lint=failed
fi
lint_took=$(elapsed)
echo "== sanitizer build"
run_suite build/asan "sanitizer build" -DVARNEL_TESTS=ON -DVARNEL_SANITIZE=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-Og -g1 -DNDEBUG"
sanitizer=$outcome
sanitizer_took=$took
sanitizer_counts=$counts
# The plain build's optimisation without its debug information, which nothing reads under qemu
# and which takes a third of the compile time (tools/cross-arm64.sh builds the same). CTest runs
# every test under qemu, as the toolchain file asks.
echo "== arm64 build, its suite under qemu"
run_suite build/arm64 "arm64 build under qemu" -DVARNEL_TESTS=ON \
    -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
arm64=$outcome
arm64_took=$took
arm64_counts=$counts

# The Windows kit comes from its cache outside the clone (tools/windows-kit.sh); a machine that
# lacks it builds it here once from Debian's sources, which on two cores takes half an hour.
echo "== Windows build, its suite under wine, the setup program (tools/cross-windows.sh)"
SECONDS=0
# A JUnit file of an earlier run must not stand for this one's.
rm -f build/windows/ctest-junit.xml
if tools/cross-windows.sh; then
    outcome=passed
else
    outcome=failed
fi
windows_took=$(elapsed)
counts="Windows build under wine: not run"
if [ -f build/windows/ctest-junit.xml ]; then
    summarize build/windows "Windows build under wine"
fi
windows=$outcome
windows_counts=$counts

echo "== plain build: $plain ($plain_took)"
echo "== lint: $lint ($lint_took)"
echo "== sanitizer build: $sanitizer ($sanitizer_took)"
echo "== arm64 build under qemu: $arm64 ($arm64_took)"
echo "== Windows build under wine, the setup program: $windows ($windows_took)"
for part_counts in "$plain_counts" "$sanitizer_counts" "$arm64_counts" "$windows_counts"; do
    echo "== $part_counts"
done
[ "$plain" = passed ] && [ "$lint" = passed ] && [ "$sanitizer" = passed ] && [ "$arm64" = passed ] &&
    [ "$windows" = passed ]
