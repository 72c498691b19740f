#!/usr/bin/env bash
# Proves the Windows setup program under wine, on Xvfb, in a fresh prefix of its own: a silent
# install ("/S") puts the programs, the Start menu shortcut, the "Apps and features" entry and the
# "Open with" offer for .csv in place without taking .csv's association; the panel started from
# the shortcut's target shows its window (a screenshot is saved for a person to look at); the
# recorder answers --version; the demo's shortcut "Varnel (демо)" starts the simulator and the
# panel on it in the demo's own settings home, the panel reads from it once "Подкл." is pressed,
# and the simulator ends with the panel; a silent uninstall removes all of it and leaves
# Documents\Orlamet.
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

# wine names the prefix's files on the disk in the locale's character set: with a locale that has
# no Cyrillic (POSIX, a fresh user's), every file named in Russian ("Записи") fails to be made.
[ "$(locale charmap 2>/dev/null)" = UTF-8 ] || export LC_ALL=C.UTF-8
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
# Whether a program of this prefix runs now, by its name (varnel-sim.exe): wine's processes are
# the host's, each with its Windows command line, and the prefix in its environment. wine 8's
# tasklist lists nothing, so its silence would prove nothing.
windows_process_runs() {
    local proc
    for proc in /proc/[0-9]*; do
        tr '\0' '\n' 2>/dev/null <"$proc/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
        tr '\0' '\n' 2>/dev/null <"$proc/cmdline" | head -n 1 | grep -qiE "(^|[\\/])${1//./\\.}\$" &&
            return 0
    done
    return 1
}
# PROGRAM --version says the program's name and the version the setup program registered, and
# nothing else; a wine error in its place is no version.
check_version() { # PROGRAM.exe NAME VERSION
    local said status=0
    said=$(wine "$1" --version 2>&1 | tr -d '\r') || status=$?
    echo "installed $2 --version: $said"
    [ "$status" -eq 0 ] || fail "$2 --version exited with $status: $said"
    [ "$said" = "$2 $3" ] || fail "$2 --version says '$said', not '$2 $3'"
}

# The user's own record, which the uninstaller must leave.
documents=$(unix_path "$(reg_value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' Personal)")
[ -n "$documents" ] || fail "the prefix names no Documents folder"
mkdir -p "$documents/Orlamet/Varnel"
echo "Время;U" >"$documents/Orlamet/Varnel/kept.csv"

wine "$setup" /S
wineserver -w

program_files=$(unix_path 'C:\Program Files')
installed=$program_files/Varnel
for f in varnel.exe varnel-recorder.exe varnel-sim.exe varnel-demo.exe uninstall.exe qt.conf platforms/qwindows.dll Qt6Core.dll; do
    [ -f "$installed/$f" ] || fail "the install lacks $f"
done
start_menu=$(unix_path "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' 'Common Programs')")
shortcut=$start_menu/Varnel.lnk
[ -f "$shortcut" ] || fail "no Start menu shortcut \"Varnel\" in $start_menu"
demo_shortcut="$start_menu/Varnel (демо).lnk"
[ -f "$demo_shortcut" ] || fail "no Start menu shortcut \"Varnel (демо)\" in $start_menu"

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
link_target() { # SHORTCUT PROGRAM
    { strings -a "$1"; strings -a -e l "$1"; } | grep -io "[A-Z]:\\\\.*\\\\$2\$" | head -n 1
}
target=$(link_target "$shortcut" 'varnel\.exe')
case ${target,,} in
*'\program files\varnel\varnel.exe') ;;
*) fail "the shortcut points at '$target', not the installed panel" ;;
esac
demo_target=$(link_target "$demo_shortcut" 'varnel-demo\.exe')
case ${demo_target,,} in
*'\program files\varnel\varnel-demo.exe') ;;
*) fail "the demo's shortcut points at '$demo_target', not the installed launcher" ;;
esac

check_version "$installed/varnel-recorder.exe" varnel-recorder "$(reg_value "$key" DisplayVersion)"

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

# The demo from its shortcut's target: the simulator on a free loopback port, the panel on it in
# the demo's home under LOCALAPPDATA, the user's Documents\Orlamet untouched.
local=$(unix_path "$(reg_value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' 'Local AppData')")
[ -n "$local" ] || fail "the prefix names no LOCALAPPDATA folder"
demo_home=$local/Varnel/Demo
demo_settings=$demo_home/Documents/Orlamet/Varnel/Settings.txt
sim_log=$demo_home/varnel-sim.log
users_settings=$(md5sum "$documents/Orlamet/Varnel/Settings.txt" 2>/dev/null || echo none)
(cd "$tmp" && wine "$demo_target" >"$tmp/demo.log" 2>&1) &
demo=$!
window=
for _ in $(seq 1 120); do
    window=$(xdotool search --onlyvisible --name '^Varnel' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.5
done
[ -n "$window" ] || fail "the demo showed no window: $(cat "$tmp/demo.log")"
[ -f "$demo_settings" ] || fail "the demo wrote no $demo_settings"
# The same look that must not find the simulator once the demo has ended finds it now.
windows_process_runs varnel-sim.exe || fail "the demo's window is up, but no varnel-sim.exe runs"
port=$(tr -d '\r' <"$demo_settings" | sed -n 's/^Port=//p')
case $port in
tcp://127.0.0.1:[1-9]*) ;;
*) fail "the demo's Settings.txt names '$port', not the simulator's loopback address" ;;
esac
number=${port##*:}
tr -d '\r' <"$demo_settings" | grep -qx 'Rate=9600' || fail "the demo's Settings.txt lacks Rate=9600"
tr -d '\r' <"$demo_settings" | grep -qx 'Modes=Напряжение,Ток,Активная мощность,Полная мощность,Коэф. мощности' ||
    fail "the demo's first Settings.txt does not show all five quantities: $(cat "$demo_settings")"
tr -d '\r' <"$sim_log" | grep -q " listen 127.0.0.1:$number\$" ||
    fail "the simulator's log names no listening on $number: $(cat "$sim_log")"
[ "$(md5sum "$documents/Orlamet/Varnel/Settings.txt" 2>/dev/null || echo none)" = "$users_settings" ] ||
    fail "the demo wrote into the user's Documents\\Orlamet"
# "Подкл.", the first control at the top left of the window under the menu bar. An answer to a
# read of the measurements (slave 10, function 3) behind its MBAP header is the panel polling.
read_answer=' answer : ([0-9A-F]{2} ){6}0A 03 '
answered=
for y in 60 45 75 90; do
    xdotool mousemove --window "$window" 100 "$y" click 1 2>/dev/null || true
    for _ in $(seq 1 20); do
        if grep -Eq "$read_answer" "$sim_log"; then
            answered=1
            break 2
        fi
        sleep 0.25
    done
    xdotool key --window "$window" Escape 2>/dev/null || true
done
[ -n "$answered" ] || fail "the demo's panel never read from the simulator: $(cat "$sim_log")"
echo "the demo's panel reads from varnel-sim.exe at $port: $(grep -Ec "$read_answer" "$sim_log") answers to its reads"
# Closing the panel (its window asked to close, as its close button does) ends the demo and its
# simulator.
wine taskkill /im varnel.exe >/dev/null 2>&1 || true
for _ in $(seq 1 60); do
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.5
done
! kill -0 "$demo" 2>/dev/null || fail "the demo's launcher did not end with its panel"
wait "$demo" 2>/dev/null || true
if (exec 3<>"/dev/tcp/127.0.0.1/$number") 2>/dev/null; then
    fail "the demo's simulator still listens on $number after the panel closed"
fi
if windows_process_runs varnel-sim.exe; then
    fail "varnel-sim.exe outlived the demo's panel"
fi
wineserver -w

wine "$installed/uninstall.exe" /S
wineserver -w
[ ! -e "$installed" ] || fail "the uninstaller left $(find "$installed" | head -n 5)"
[ ! -e "$shortcut" ] || fail "the uninstaller left the Start menu shortcut"
[ ! -e "$demo_shortcut" ] || fail "the uninstaller left the demo's Start menu shortcut"
[ -z "$(reg_value "$key" DisplayName)" ] || fail "the uninstaller left the \"Apps and features\" entry"
if wine reg query 'HKLM\Software\Classes\.csv\OpenWithProgids' 2>/dev/null | grep -q Varnel.csv; then
    fail "the uninstaller left Varnel.csv among .csv's OpenWithProgids"
fi
[ -f "$documents/Orlamet/Varnel/kept.csv" ] || fail "the uninstaller removed Documents\\Orlamet"
echo "windows-install-test: installed, started, uninstalled; Documents\\Orlamet kept"
