#!/usr/bin/env bash
# The panel for a Raspberry Pi 4 or 5 (arm64), built and proven on this amd64 machine in one
# command, with no board: installs what it needs (tools/setup.sh --arm64), cross-builds the panel,
# the simulator and the tests in build/arm64, runs the whole suite under qemu, and makes the .deb
# (tools/package.sh --arch arm64, in build/package-arm64).
#   tools/cross-arm64.sh                all of it
#   tools/cross-arm64.sh --no-package   the build and the suite only
# tools/test.sh runs the same suite after the amd64 builds.
set -euo pipefail
cd "$(dirname "$0")/.."

package=1
case ${1:-} in
"") ;;
--no-package) package=0 ;;
*)
    echo "usage: $0 [--no-package]" >&2
    exit 2
    ;;
esac

tools/setup.sh --arm64
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
# The same build as tools/test.sh makes, so that either finds the other's work done: the plain
# build's optimisation without the debug information, which nothing reads under qemu.
cmake -S . -B build/arm64 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEL_TESTS=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake >/dev/null
cmake --build build/arm64 -j "$jobs"
# CTest starts every test under qemu (the toolchain's CMAKE_CROSSCOMPILING_EMULATOR).
ctest --test-dir build/arm64 --output-on-failure -j "$jobs"
if [ "$package" -eq 1 ]; then
    tools/package.sh --arch arm64
fi
