#!/usr/bin/env bash
# Measures the panel against its floor, mbpoll and varnel-recorder, and itself with the chart
# open and a record running, each polling varnel-sim, in alternating rounds; prints medians,
# ranges and ratios and writes them to bench/figures.md. Not part of CI: the figures depend on the machine. Five rounds
# of 60 s take about 40 minutes.
#   bench/run-figures.sh [OPTIONS]
#     --seconds N        polling time of each subject in each round (60)
#     --rounds N         rounds (5)
#     --baseline BUILD   another build folder of the tree, measured alongside as "before"
#     --only SUBJECT     only this subject, e.g. x-chart-10 (repeat for more; see bench/figures.py)
#     --check            exit 1 when panel ÷ floor passes 1.5, chart open ÷ closed 2.5, or
#                        varnel-recorder ÷ mbpoll 2.5 or its peak RSS 15 MiB
#     --sim-arg WORD     passed on to varnel-sim, e.g. --sim-arg=--noise --sim-arg=0
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
cmake -S . -B build/figures -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNEL_TESTS=OFF >/dev/null
cmake --build build/figures -j2 --target varnel-sim varnel-probe varnel-floor varnel-recorder
out=()
case " $* " in
*" --check "*) ;;
*) out=(--out bench/figures.md) ;;
esac
exec /usr/bin/python3 bench/figures.py --build build/figures "${out[@]}" "$@"
