#!/usr/bin/env bash
# Renders the main window and the port dialog offscreen to PNG files in docs/screenshots/:
# disconnected, connected with all five panels, the error box, the range buttons under both
# variants, the port dialog, and the chart over ten and sixty minutes. The instrument is
# simulated; no serial port is needed.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build/screenshots}
cmake -S . -B "$build" -G Ninja -DVARNEL_TESTS=ON >/dev/null
cmake --build "$build" -j2 --target app_screenshots
mkdir -p docs/screenshots
QT_QPA_PLATFORM=offscreen "$build/tests/app/app_screenshots" docs/screenshots
