#!/usr/bin/env bash
# Fuzzes the settings engine (INI reader and writer, comma text) for a bounded time.
#   tools/fuzz-settings.sh <seconds>
# Starts from the kept corpus tests/settings/corpus/ and leaves what it finds under
# build/fuzz-settings/: new inputs in corpus/, failing inputs in artifacts/. The kept corpus
# is not changed; copy a failing input there once its fault is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: tools/fuzz-settings.sh <seconds>}

tools/setup.sh
build=build/fuzz-settings
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVARNEL_TESTS=ON -DVARNEL_FUZZ=ON >/dev/null
cmake --build "$build" -j2 --target settings_fuzz

mkdir -p "$build/corpus" "$build/artifacts"
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
exec "$build/tests/settings/settings_fuzz" -max_total_time="$seconds" -timeout=10 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$build/artifacts/" \
    "$build/corpus" tests/settings/corpus
