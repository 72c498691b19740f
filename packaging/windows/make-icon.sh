#!/usr/bin/env bash
# Makes packaging/windows/varnel.ico and the setup program's pictures (wizard.bmp, header.bmp) from
# packaging/varnel.svg with the host's Qt (its SVG image plugin, libqt6svg6). Run it
# again when the icon changes; the results are kept in the tree so that the Windows build needs
# no host program.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# shellcheck disable=SC2046
g++ -std=c++20 -O1 -fPIC -o "$tmp/make-icon" "$here/make-icon.cpp" $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$tmp/make-icon" "$here/../varnel.svg" "$here/varnel.ico"
# shellcheck disable=SC2046
g++ -std=c++20 -O1 -fPIC -o "$tmp/make-wizard-images" "$here/make-wizard-images.cpp" \
    $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$tmp/make-wizard-images" "$here/../varnel.svg" "$here/wizard.bmp" \
    "$here/header.bmp"
