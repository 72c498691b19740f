#!/usr/bin/env bash
# Installs the Debian packages the panel needs, and with them those of its tests and tools.
# Asks apt only for what is missing, so a second run costs nothing.
#   tools/setup.sh            everything: building, running, packaging, tests, fuzzers, benchmarks
#   tools/setup.sh --run      only what building and running the panel and the simulator need
#   tools/setup.sh --package  that, and what building and checking the .deb needs
#   tools/setup.sh --arm64    what the arm64 cross build, its tests under emulation and its .deb
#                             need (tools/cross-arm64.sh): all but the fuzzers, and the arm64 parts
#   tools/setup.sh --windows  what the Windows kit, build, suite under wine and installer need
#                             (tools/cross-windows.sh): all but the fuzzers, and the Windows parts
set -euo pipefail

# Building and running: the compiler, Qt 6, the chart's plotting widget (QCustomPlot built for
# Qt 6; its -dev package also pulls Qt 5's headers, which nothing here includes), what Qt loads at
# run time (the X11 platform plugin, the SVG icon engine), the panel's typeface, and the MQTT
# client library with the OpenSSL the publisher checks the broker's certificate with.
run=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-serialport-dev libqcustomplot-dev libqt6opengl6-dev
    libmosquitto-dev libssl-dev
    qt6-qpa-plugins libqt6svg6
    fonts-wine fonts-dejavu-core fonts-dejavu-extra
)
# The .deb: cpack's dependency scan, and the checks a Debian maintainer would run.
package=(
    dpkg-dev file man-db
    lintian appstream desktop-file-utils systemd
)
# The tests, their independent peers, the fuzzers and the benchmarks.
test=(
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-dev
    clang-format clang-tidy clazy
    libmodbus-dev mbpoll socat
    python3 python3-pymodbus python3-serial python3-serial-asyncio
    xvfb
    mosquitto mosquitto-clients openssl
)

# The arm64 build: the cross compiler and Debian's own arm64 libraries, installed beside the
# host's through multiarch (the host's moc, rcc and uic serve both), and qemu, which runs the
# arm64 programs here without a board. The test and packaging tools above stay the host's: they
# drive and check the arm64 programs from outside.
arm64=(
    g++-aarch64-linux-gnu qemu-user-static
    qt6-base-dev:arm64 qt6-serialport-dev:arm64 libqcustomplot-dev:arm64 libqt6opengl6-dev:arm64
    qt6-qpa-plugins:arm64 libqt6svg6:arm64
    libgtest-dev:arm64 libgmock-dev:arm64 libmodbus-dev:arm64
    libmosquitto-dev:arm64 libssl-dev:arm64
)

# The Windows build: Debian's MinGW-w64 with the posix thread model, dpkg-source and perl for the
# kit's source packages (tools/windows-kit.sh; OpenSSL configures with perl), wine to run the
# programs and the suite, Xvfb (with xauth, for xvfb-run) where one needs a screen, xwininfo and
# xdotool to find the programs' windows and click in them as a user would (the install test, the
# bench test), nsis for the setup program, zip for the portable archive, and glibc's locale
# sources, from which the tests make ru_RU.UTF-8 to run a program under wine as on a Russian
# Windows, and pefile, which reads the programs' manifests back. The kit's libraries come from
# Debian's sources, not from packages.
windows=(
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
    dpkg-dev perl make
    wine wine64 xvfb xauth x11-utils xdotool
    nsis zip unzip
    locales python3-pefile
)

case ${1:-} in
--run) packages=("${run[@]}") ;;
--package) packages=("${run[@]}" "${package[@]}") ;;
--arm64) packages=("${run[@]}" "${package[@]}" "${test[@]}" "${arm64[@]}") ;;
--windows) packages=("${run[@]}" "${package[@]}" "${test[@]}" "${windows[@]}") ;;
"") packages=("${run[@]}" "${package[@]}" "${test[@]}") ;;
*)
    echo "usage: $0 [--run | --package | --arm64 | --windows]" >&2
    exit 2
    ;;
esac

# Whether each name is there: installed itself, or provided by an installed package (Debian 13's
# qt6-base-dev provides libqt6opengl6-dev). A package of a foreign architecture counts under its
# name with the architecture, as apt is asked for it (qt6-base-dev:arm64). Reads only dpkg's
# database, so a machine that has everything needs neither root nor the network.
native=$(dpkg --print-architecture)
installed_names() {
    dpkg-query -W -f='${db:Status-Abbrev}|${Package}|${Architecture}|${Provides}\n' 2>/dev/null |
        awk -F'|' -v native="$native" '$1 ~ /^ii/ {
            suffix = ($3 == native || $3 == "all") ? "" : ":" $3
            print $2 suffix
            n = split($4, provided, /, */)
            for (i = 1; i <= n; i++) { sub(/ .*/, "", provided[i]); print provided[i] suffix }
        }' | tr '\n' ' '
}
installed=" $(installed_names)"

missing_of() {
    local p
    for p in "$@"; do
        case $installed in
        *" $p "*) ;;
        *) echo "$p" ;;
        esac
    done
}

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
updated=
install() {
    local missing
    mapfile -t missing < <(missing_of "$@")
    if [ ${#missing[@]} -eq 0 ]; then
        return
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    if [ -z "$updated" ]; then
        "${sudo[@]}" apt-get update -qq
        updated=1
    fi
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
    installed=" $(installed_names)"
}

# apt offers arm64 packages only once dpkg takes the architecture; the apt-get update they need
# comes with the install below, as none of them can be there yet.
if [ "${1:-}" = --arm64 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "Adding the architecture arm64"
    "${sudo[@]}" dpkg --add-architecture arm64
fi

install "${packages[@]}"

# libFuzzer comes in a package of clang's own version, with no metapackage over it: the
# release's default clang names that version in its dependency ("clang-19 (>= 19~)").
if [ -z "${1:-}" ]; then
    version=$(dpkg-query -W -f='${Depends}' clang | grep -oE '(^|, )clang-[0-9]+' | grep -oE '[0-9]+$' | head -n 1 || true)
    if [ -z "$version" ]; then
        echo "tools/setup.sh: cannot tell the version of the default clang from its package" >&2
        exit 1
    fi
    install "libfuzzer-$version-dev"
fi
