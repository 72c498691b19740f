#!/usr/bin/env bash
# Installs the Debian packages the panel needs, and with them those of its tests and tools.
# Asks apt only for what is missing, so a second run costs nothing.
#   tools/setup.sh            everything: building, running, packaging, tests, fuzzers, benchmarks
#   tools/setup.sh --run      only what building and running the panel and the simulator need
#   tools/setup.sh --package  that, and what building and checking the .deb needs
set -euo pipefail

# Building and running: the compiler, Qt 6, what Qt loads at run time (the X11 platform plugin,
# the SVG icon engine) and the panel's typeface.
run=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev
    qt6-qpa-plugins libqt6svg6
    fonts-wine fonts-dejavu-core fonts-dejavu-extra
)
# The .deb: cpack's dependency scan, and the checks a Debian maintainer would run.
package=(
    dpkg-dev file man-db
    lintian appstream desktop-file-utils
)
# The tests, their independent peers, the fuzzers and the benchmarks.
test=(
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev libfuzzer-14-dev
    clang-format clang-tidy clazy
    libmodbus-dev mbpoll socat
    python3 python3-pymodbus python3-serial python3-serial-asyncio
)

case ${1:-} in
--run) packages=("${run[@]}") ;;
--package) packages=("${run[@]}" "${package[@]}") ;;
"") packages=("${run[@]}" "${package[@]}" "${test[@]}") ;;
*)
    echo "usage: $0 [--run | --package]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
else
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
