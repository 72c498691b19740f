#!/usr/bin/env bash
# Builds the Debian package from an optimised build without the tests, and checks it with
# lintian where lintian is installed.
#   tools/package.sh                for this machine, in build/package; prints the path of the
#                                   .deb; install it with sudo apt-get install ./build/package/varnel_*.deb
#   tools/package.sh --arch arm64   for a Raspberry Pi 4 or 5 (Raspberry Pi OS or Debian 12, 64-bit),
#                                   with the cross compiler, in build/package-arm64; runs
#                                   varnel --version and varnel-sim --help of the package under qemu
#   tools/package.sh --windows      the Windows setup program, build/package-windows/
#                                   varnel-<version>-win64-setup.exe, and beside it a portable .zip
#                                   of the same files (tools/package-windows.sh); prints the
#                                   setup program's path
set -euo pipefail
cd "$(dirname "$0")/.."

arch=
if [ $# -eq 2 ] && [ "$1" = --arch ] && [ "$2" = arm64 ]; then
    arch=arm64
elif [ $# -eq 1 ] && [ "$1" = --windows ]; then
    exec tools/package-windows.sh
elif [ $# -ne 0 ]; then
    echo "usage: $0 [--arch arm64 | --windows]" >&2
    exit 2
fi

if [ -z "$arch" ]; then
    tools/setup.sh --package
    build=build/package
    cross=()
else
    tools/setup.sh --arm64
    build=build/package-$arch
    cross=(-DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNEL_TESTS=OFF "${cross[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/varnel_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/varnel_*.deb)
if command -v lintian >/dev/null; then
    lintian --info "$deb" || true
fi
if [ -n "$arch" ]; then
    # The programs as the package holds them: stripped, on the arm64 libraries, under the emulator
    # the build's tests run under.
    unpacked=$(mktemp -d)
    trap 'rm -rf "$unpacked"' EXIT
    dpkg-deb -x "$deb" "$unpacked"
    emulator=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$build/CMakeCache.txt")
    "$emulator" "$unpacked/usr/bin/varnel" --version
    "$emulator" "$unpacked/usr/bin/varnel-sim" --help >/dev/null
fi
echo "$deb"
