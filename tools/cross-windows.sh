#!/usr/bin/env bash
# The panel for Windows (64-bit), built and proven on this Debian machine in one command, with no
# Windows: installs what it needs (tools/setup.sh --windows), builds the kit of Windows libraries
# from Debian's own sources unless the cache has it (tools/windows-kit.sh), cross-builds the
# panel, the recorder and the tests in build/windows, runs clang-tidy over the sources only that
# build compiles (tools/lint-windows.sh), runs the whole suite under wine, makes the
# setup program and the portable .zip (tools/package.sh --windows, in build/package-windows),
# proves the setup program under wine (tools/windows-install-test.sh) and uses the installed panel
# at a simulated bench with the mouse (tools/windows-bench-test.sh, its screenshots in
# build/package-windows/bench).
#   tools/cross-windows.sh                all of it
#   tools/cross-windows.sh --no-package   the build and the suite only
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

tools/setup.sh --windows
kit=$(tools/windows-kit.sh | tail -n 1)
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
# The plain build's optimisation without the debug information, which nothing reads under wine.
cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEL_TESTS=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake "-DVARNEL_WINDOWS_KIT=$kit" >/dev/null
cmake --build build/windows -j "$jobs"
# The Windows port's tests talk to the host's varnel-sim behind a COM port
# (tests/platform/CMakeLists.txt): the plain build's, as tools/test.sh configures it.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEL_TESTS=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
cmake --build build/release -j "$jobs" --target varnel-sim
# The lint of what only this build compiles; every other source had it in tools/lint.sh.
lint=0
tools/lint-windows.sh build/windows build/release || lint=$?
# CTest starts every test under wine (tools/wine-test.py before the toolchain's
# CMAKE_CROSSCOMPILING_EMULATOR, tools/wine-run.sh; tests/CMakeLists.txt). What a Windows build
# cannot hold is listed as skipped, with its reason. Now and then (one start in some thousands)
# wine ends a program before its first line: exit status 66 or 1, nothing written. wine-test.py
# starts such a run once more and says so; every other failure is a failure. The summary names
# each skipped test with its reason and each test run again.
status=0
tools/ctest-run.sh build/windows || status=$?
if ! tools/test-summary.py build/windows/ctest-junit.xml "Under wine" && [ "$status" -eq 0 ]; then
    status=1
fi
# The build's resident wineservers (its prefix, and the recorder's tests' own) would linger for
# minutes after the last test.
for prefix in build/windows/wine build/windows/wine-recorder; do
    WINEPREFIX=$PWD/$prefix wineserver -k 2>/dev/null || true
done
if [ "$status" -ne 0 ]; then
    exit "$status"
fi
if [ "$lint" -ne 0 ]; then
    echo "cross-windows: clang-tidy found faults in the Windows sources (above)" >&2
    exit "$lint"
fi
if [ "$package" -eq 1 ]; then
    setup=$(VARNEL_WINDOWS_BUILD=build/windows tools/package.sh --windows | tail -n 1)
    tools/windows-install-test.sh "$setup"
    tools/windows-bench-test.sh "$setup" build/release/tools/varnel-sim
fi
