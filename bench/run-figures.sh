#!/usr/bin/env bash
# Measures the panel against varnel-sim and writes bench/figures.md. Not part of CI: the
# figures depend on the machine. Takes about two and a half minutes.
#   bench/run-figures.sh [SECONDS [SIMULATOR OPTIONS...]]    polling time of each run (60)
#   bench/run-figures.sh 60 --noise 0                       a reading that holds still
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
cmake -S . -B build/figures -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNEL_TESTS=OFF >/dev/null
cmake --build build/figures -j2 --target varnel-sim varnel-probe
seconds=${1:-60}
sim_args=()
for arg in "${@:2}"; do
    sim_args+=(--sim-arg="$arg")
done
exec /usr/bin/python3 bench/figures.py --build build/figures --seconds "$seconds" --out bench/figures.md \
    "${sim_args[@]}"
