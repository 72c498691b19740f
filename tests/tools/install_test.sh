#!/usr/bin/env bash
# Installs the build into a temporary prefix (install), or builds the .deb and unpacks it
# (package), then checks the tree and starts the installed panel offscreen.
# usage: install_test.sh install|package BUILD_DIR
set -euo pipefail
mode=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

case $mode in
install)
    cmake --install "$build" --prefix "$work/usr" >/dev/null
    root=$work/usr
    ;;
package)
    command -v dpkg-deb >/dev/null || { echo "SKIP: dpkg-deb is missing"; exit 77; }
    (cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >/dev/null)
    debs=("$work"/out/*.deb)
    [ -f "${debs[0]}" ] || fail "cpack made no .deb"
    depends=$(dpkg-deb -f "${debs[0]}" Depends)
    for p in libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 qt6-qpa-plugins; do
        grep -qw "$p" <<<"$depends" || fail "Depends lacks $p: $depends"
    done
    dpkg-deb -x "${debs[0]}" "$work/root"
    root=$work/root/usr
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac

for f in bin/varnel bin/varnel-sim share/applications/varnel.desktop \
         share/icons/hicolor/scalable/apps/varnel.svg; do
    [ -e "$root/$f" ] || fail "$f is not installed"
done
for f in bin/varnel bin/varnel-sim; do
    [ -x "$root/$f" ] || fail "$f is not executable"
done
grep -qx 'Exec=varnel' "$root/share/applications/varnel.desktop" || fail "desktop entry Exec"
grep -qx 'Icon=varnel' "$root/share/applications/varnel.desktop" || fail "desktop entry Icon"
"$root/bin/varnel-sim" --help >/dev/null || fail "installed varnel-sim does not run"

# The panel gets a home of its own; it must come up and stay up until it is stopped.
mkdir -p "$work/home"
status=0
HOME=$work/home XDG_CONFIG_HOME=$work/home/.config QT_QPA_PLATFORM=offscreen \
    timeout 5 "$root/bin/varnel" >"$work/panel.log" 2>&1 || status=$?
if [ "$status" -ne 124 ]; then
    cat "$work/panel.log" >&2
    fail "the installed panel ended by itself with status $status"
fi
echo "PASS: $mode"
