#!/usr/bin/env bash
# The recorder's RSS over ten minutes of a chattering line, beside a quiet one, in alternating
# rounds; writes bench/recorder-line.md. Not part of CI. Two rounds of ten minutes take twenty.
#   bench/run-recorder-line.sh [--seconds N] [--rounds N]
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/figures -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNEL_TESTS=OFF >/dev/null
cmake --build build/figures -j2 --target varnel-recorder
exec /usr/bin/python3 bench/recorder-line.py --recorder build/figures/recorder/varnel-recorder \
    --out bench/recorder-line.md "$@"
