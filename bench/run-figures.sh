#!/usr/bin/env bash
# Measures the panel against varnel-sim and writes bench/figures.md. Not part of CI: the
# figures depend on the machine. Takes about two and a half minutes.
#   bench/run-figures.sh [SECONDS]    polling time of each run (60)
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
cmake -S . -B build/figures -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNEL_TESTS=OFF >/dev/null
cmake --build build/figures -j2 --target varnel-sim varnel-probe
exec /usr/bin/python3 bench/figures.py --build build/figures --seconds "${1:-60}" --out bench/figures.md
