#!/usr/bin/env bash
# Measures the panel opening a month's record and one of ten million rows: the time to its first
# drawing, the memory the record adds and the process's peak, in alternating rounds, and writes
# them to bench/record-open.md. Not part of CI: the figures depend on the machine. Three rounds
# take about ten minutes, most of it writing the records.
#   bench/run-record-open.sh [--baseline BUILD] [--rounds N] [--only month|ten-million]
#     --baseline BUILD   another build folder of the tree (its tools/varnel-probe and
#                        tools/varnel-sim), measured in the same rounds as "before"
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
cmake -S . -B build/figures -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNEL_TESTS=OFF >/dev/null
cmake --build build/figures -j2 --target varnel-sim varnel-probe
exec /usr/bin/python3 bench/record-open.py --build build/figures --out bench/record-open.md "$@"
