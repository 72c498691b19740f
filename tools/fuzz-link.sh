#!/usr/bin/env bash
# Fuzzes the serial link on virtual time with libFuzzer under ASan and UBSan, for a bounded time.
#   tools/fuzz-link.sh [seconds] [--keep]
# Starts from the kept inputs in tests/link/corpus; --keep merges what the run found back into
# them, keeping only inputs that add edges. A crash leaves its input in the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
keep=0
for arg in "$@"; do
    case "$arg" in
    --keep) keep=1 ;;
    *) seconds=$arg ;;
    esac
done

tools/setup.sh
dir=${VARNEL_FUZZ_BUILD:-build/fuzz}
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVARNEL_TESTS=ON -DVARNEL_SANITIZE=ON -DVARNEL_FUZZ=ON >/dev/null
cmake --build "$dir" -j2 --target link_fuzzer

fuzzer=$(realpath "$dir/tests/link/link_fuzzer")
kept=$(realpath tests/link/corpus)
work=$(realpath -m "$dir/link-corpus")
mkdir -p "$work"
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

(cd "$dir" && "$fuzzer" -max_total_time="$seconds" -max_len=1024 -timeout=10 \
    -print_final_stats=1 "$work" "$kept")

if [ "$keep" -eq 1 ]; then
    # Edges only, without hit counts: a few dozen inputs rather than hundreds.
    merged=$(mktemp -d)
    trap 'rm -rf "$merged"' EXIT
    (cd "$dir" && "$fuzzer" -merge=1 -use_counters=0 -use_value_profile=0 -max_len=1024 \
        "$merged" "$kept" "$work")
    # The hand-written seed-* inputs stay whatever coverage says.
    find "$kept" -type f ! -name 'seed-*' -delete
    cp "$merged"/* "$kept"/
    echo "kept $(ls "$kept" | wc -l) inputs in tests/link/corpus"
fi
