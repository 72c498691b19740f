#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them. Not part of CI: the figures depend on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNEL_BENCH=ON -DVARNEL_TESTS=OFF >/dev/null
cmake --build build/bench -j2 --target varnel_bench
exec build/bench/bench/varnel_bench "$@"
