#!/usr/bin/env bash
# Runs a build's whole suite as tools/test.sh and tools/cross-windows.sh run it, one test per core:
#   tools/ctest-run.sh BUILD_DIR [CTEST_OPTION...]
# Every test's whole output is kept in BUILD_DIR/ctest-junit.xml for tools/test-summary.py, which
# reads a skip's reason and a line saying a test was run again from it (CTest would keep only
# the first KiB of a passed test's output).
set -euo pipefail
if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [CTEST_OPTION...]" >&2
    exit 2
fi
dir=$(realpath "$1")
shift
rm -f "$dir/ctest-junit.xml"
exec ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --no-label-summary \
    --test-output-size-passed 1048576 --test-output-size-failed 1048576 \
    --output-junit "$dir/ctest-junit.xml" "$@"
