#!/usr/bin/env bash
# Builds the Debian package from an optimised build without the tests, in build/package, and
# checks it with lintian where lintian is installed.
#   tools/package.sh        prints the path of the .deb; install it with
#                           sudo apt-get install ./build/package/varnel_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh --package
build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNEL_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/varnel_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/varnel_*.deb)
if command -v lintian >/dev/null; then
    lintian --info "$deb" || true
fi
echo "$deb"
