#!/usr/bin/env bash
# Renders the main window and the port dialog offscreen to PNG files in docs/screenshots/:
# disconnected, connected with all five panels, the error box of a refused port, the range buttons
# under both variants, every panel at full scale, the port dialog and its list, the chart over ten
# and sixty minutes; then the window again as a machine without Tahoma (fonts-wine) shows it. The
# instrument is simulated; no serial port is needed.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build/screenshots}
cmake -S . -B "$build" -G Ninja -DVARNEL_TESTS=ON >/dev/null
cmake --build "$build" -j2 --target app_screenshots
mkdir -p docs/screenshots
QT_QPA_PLATFORM=offscreen "$build/tests/app/app_screenshots" docs/screenshots
