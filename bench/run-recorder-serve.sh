#!/usr/bin/env bash
# The recorder's CPU serving eight clients at 5 Hz beside the same recorder serving none and
# beside the floor of any server (bench/serve-floor: the same requests answered from a fixed
# buffer on epoll, and in Qt's event loop), and the time from a client's request to its answer,
# in alternating rounds; writes bench/recorder-serve.md. Not part of CI. Four rounds of a minute
# take five.
#   bench/run-recorder-serve.sh [--seconds N] [--rounds N]
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/figures -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNEL_TESTS=OFF >/dev/null
cmake --build build/figures -j2 --target varnel-recorder varnel-sim varnel-serve-floor
exec /usr/bin/python3 bench/recorder-serve.py --recorder build/figures/recorder/varnel-recorder \
    --sim build/figures/tools/varnel-sim --floor build/figures/bench/varnel-serve-floor \
    --out bench/recorder-serve.md "$@"
