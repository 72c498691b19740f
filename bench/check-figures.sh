#!/usr/bin/env bash
# Fails when the panel costs more than it may: over five alternating rounds, its CPU above 1.5
# times the floor's, with the chart open at any span above 1.3 times its own with the chart
# closed, or opening a night's record over 0.5 s, a week's over 3 s, either with over 100 MiB
# more memory. Not part of CI (about 40 minutes, and the machine must be otherwise quiet enough for a
# ratio to mean something); run it before a change that touches polling or the chart lands.
#   bench/check-figures.sh [--seconds N]
set -euo pipefail
exec "$(dirname "$0")/run-figures.sh" --rounds 5 --check "$@"
