#!/usr/bin/env bash
# Proves the Windows setup program under wine, on Xvfb, in a fresh prefix of its own: a silent
# install ("/S") puts the programs, the Start menu shortcut, the "Apps and features" entry and the
# "Open with" offer for .csv in place without taking .csv's association; the panel started from
# the shortcut's target shows its window (a screenshot is saved for a person to look at); the
# recorder answers --version; a silent uninstall removes all of it and leaves Documents\Orlamet.
#   tools/windows-install-test.sh SETUP.exe [SCREENSHOT.png]
# tools/cross-windows.sh runs it on the setup program tools/package.sh --windows makes.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 SETUP.exe [SCREENSHOT.png]" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
setup=$(realpath "$1")
shot=$(realpath -m "${2:-$(dirname "$setup")/windows-installed.png}")

# A screen of its own, so that the panel opens a real window under wine's X11 driver.
if [ -z "${VARNEL_INSTALL_TEST_XVFB:-}" ]; then
    exec env VARNEL_INSTALL_TEST_XVFB=1 xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

tmp=$(mktemp -d)
cleanup() {
    WINEPREFIX=$tmp/prefix wineserver -k 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
# A home of its own: wine links the prefix's Documents into it, so nothing of the user's is seen.
export HOME=$tmp/home WINEPREFIX=$tmp/prefix WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
mkdir -p "$HOME"
fail() {
    echo "windows-install-test: $*" >&2
    exit 1
}
wineboot -i >/dev/null 2>&1
wineserver -w

reg_value() { # KEY VALUE: the value's data, or nothing; reg parts the fields by four spaces
    wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v v="$2" -F '    ' '$2 == v { print $4 }'
}
unix_path() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }

# The user's own record, which the uninstaller must leave.
documents=$(unix_path "$(reg_value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' Personal)")
[ -n "$documents" ] || fail "the prefix names no Documents folder"
mkdir -p "$documents/Orlamet/Varnel"
echo "Время;U" >"$documents/Orlamet/Varnel/kept.csv"

wine "$setup" /S
wineserver -w

program_files=$(unix_path 'C:\Program Files')
installed=$program_files/Varnel
for f in varnel.exe varnel-recorder.exe uninstall.exe qt.conf platforms/qwindows.dll Qt6Core.dll; do
    [ -f "$installed/$f" ] || fail "the install lacks $f"
done
start_menu=$(unix_path "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' 'Common Programs')")
shortcut=$start_menu/Varnel.lnk
[ -f "$shortcut" ] || fail "no Start menu shortcut \"Varnel\" in $start_menu"

key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnel'
for v in DisplayName Publisher DisplayVersion EstimatedSize DisplayIcon UninstallString; do
    [ -n "$(reg_value "$key" "$v")" ] || fail "\"Apps and features\" lacks $v"
done
[ "$(reg_value "$key" DisplayName)" = Varnel ] || fail "DisplayName is not Varnel"
wine reg query 'HKLM\Software\Classes\Applications\varnel.exe\SupportedTypes' 2>/dev/null | grep -q '\.csv' ||
    fail "varnel.exe does not name .csv among its types"
wine reg query 'HKLM\Software\Classes\.csv\OpenWithProgids' 2>/dev/null | grep -q Varnel.csv ||
    fail ".csv's OpenWithProgids lacks Varnel.csv"
association=$(wine reg query 'HKLM\Software\Classes\.csv' /ve 2>/dev/null | tr -d '\r' | grep -o 'Varnel[^ ]*' || true)
[ -z "$association" ] || fail "the setup program took .csv's association ($association)"

# The shortcut's target is the installed panel: a .lnk holds its target's full path as text (its
# link information, in the ANSI code page and again in UTF-16).
target=$({ strings -a "$shortcut"; strings -a -e l "$shortcut"; } | grep -io '[A-Z]:\\.*\\varnel\.exe$' | head -n 1)
case ${target,,} in
*'\program files\varnel\varnel.exe') ;;
*) fail "the shortcut points at '$target', not the installed panel" ;;
esac

version=$(wine "$installed/varnel-recorder.exe" --version 2>&1 | tr -d '\r')
echo "installed varnel-recorder.exe --version: $version"
[ -n "$version" ] || fail "varnel-recorder.exe --version printed nothing"

# The panel from the shortcut's target, on this screen, until its window is there.
(cd "$tmp" && wine "$target" >"$tmp/varnel.log" 2>&1) &
panel=$!
seen=
for _ in $(seq 1 120); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"Varnel\|"[^"]*Varnel'; then
        seen=1
        break
    fi
    kill -0 "$panel" 2>/dev/null || break
    sleep 0.5
done
[ -n "$seen" ] || fail "the installed panel showed no window: $(cat "$tmp/varnel.log")"
# Long enough for the first paint after the window is mapped.
sleep 2
g++ -std=c++20 -O1 -fPIC -o "$tmp/screen-grab" "$here/../packaging/windows/screen-grab.cpp" \
    $(pkg-config --cflags --libs Qt6Gui)
mkdir -p "$(dirname "$shot")"
QT_QPA_PLATFORM=xcb "$tmp/screen-grab" "$shot"
echo "screenshot of the installed panel: $shot"
wine taskkill /f /im varnel.exe >/dev/null 2>&1 || true
wait "$panel" 2>/dev/null || true
wineserver -w

wine "$installed/uninstall.exe" /S
wineserver -w
[ ! -e "$installed" ] || fail "the uninstaller left $(find "$installed" | head -n 5)"
[ ! -e "$shortcut" ] || fail "the uninstaller left the Start menu shortcut"
[ -z "$(reg_value "$key" DisplayName)" ] || fail "the uninstaller left the \"Apps and features\" entry"
if wine reg query 'HKLM\Software\Classes\.csv\OpenWithProgids' 2>/dev/null | grep -q Varnel.csv; then
    fail "the uninstaller left Varnel.csv among .csv's OpenWithProgids"
fi
[ -f "$documents/Orlamet/Varnel/kept.csv" ] || fail "the uninstaller removed Documents\\Orlamet"
echo "windows-install-test: installed, started, uninstalled; Documents\\Orlamet kept"
