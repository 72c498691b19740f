#!/usr/bin/env bash
# Proves the Windows setup program under wine, on Xvfb, in a fresh prefix of its own: a silent
# install ("/S") puts the programs, the Start menu shortcut, the "Apps and features" entry and the
# "Open with" offer for .csv in place without taking .csv's association, the licence of every DLL
# beside it in licenses\ (the zip's the same) and a manifest in each .exe; the panel started from
# the shortcut's target shows its window (a screenshot is saved for a person to look at), and while
# it runs a silent setup and a silent uninstall each end non-zero and leave every file as it was;
# the recorder answers --version; the demo's shortcut "Varnel (демо)" starts the simulator and the
# panel on it in the demo's own settings home, the panel reads from it once "Подкл." is pressed,
# and the simulator ends with the panel; the demo starts a second time, «демо» in its title; the
# panel given a wrong option with no standard error says so in a box; at 144 DPI the demo's chart
# opens within the 1280x800 screen (screenshots of both); a silent uninstall removes all of it and
# leaves Documents\Orlamet.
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
# ---- What a Windows user meets beyond the install itself, each check a function of its own ----

# Every file of the install with its checksum, in one text.
install_sums() { (cd "$installed" && find . -type f -print0 | sort -z | xargs -0 md5sum); }

# Every DLL of the install has the licence of the source it was built from beside it, in
# licenses\: README.txt names its source package and copyright file, that file is there, and so is
# every full text it refers to in /usr/share/common-licenses (a Windows PC has no such folder);
# and what each library is known to be under is there whole. The program's own GPL-3 is its
# LICENSE, and the portable .zip beside the setup program carries the same licence files.
check_licences() {
    local legal=$installed/licenses dll rel row copyright name file text count=0 zip
    [ -s "$legal/README.txt" ] || fail "the install has no licenses\\README.txt"
    cmp -s "$legal/GPL-3.txt" "$here/../LICENSE" || fail "licenses\\GPL-3.txt is not the program's LICENSE"
    [ -s "$legal/varnel.copyright.txt" ] || fail "the install lacks licenses\\varnel.copyright.txt"
    while IFS= read -r -d '' dll; do
        rel=${dll#"$installed"/}
        row=$(tr -d '\r' <"$legal/README.txt" | awk -v f="${rel//\//\\}" '$1 == f')
        copyright=$(awk '{ print $NF }' <<<"$row")
        [ -n "$row" ] && [ -s "$legal/$copyright" ] || fail "$rel has no licence in licenses\\: '$row'"
        for name in $(grep -ohE '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+]' "$legal/$copyright" | sort -u); do
            [ -s "$legal/${name##*/}.txt" ] || fail "$copyright refers to $name, not in licenses\\"
        done
        case ${rel,,} in
        qt6*.dll | platforms/* | styles/* | imageformats/* | tls/*)
            file=$legal/LGPL-3.txt text="GNU LESSER GENERAL PUBLIC LICENSE" ;;
        libssl-* | libcrypto-*) file=$legal/Apache-2.0.txt text="Apache License" ;;
        libmosquitto*) file=$legal/$copyright text="Eclipse Public License - v 2.0" ;;
        *qcustomplot*) file=$legal/GPL-3.txt text="GNU GENERAL PUBLIC LICENSE" ;;
        libstdc++-* | libgcc_s_* | libssp-*) file=$legal/$copyright text="GCC RUNTIME LIBRARY EXCEPTION" ;;
        libwinpthread-*) file=$legal/$copyright text="winpthreads" ;;
        *) fail "the install ships $rel, whose licence this test does not know" ;;
        esac
        grep -qF "$text" "$file" || fail "$rel: '$text' is not in ${file##*/}"
        count=$((count + 1))
    done < <(find "$installed" -iname '*.dll' -print0)
    [ "$count" -gt 10 ] || fail "only $count DLLs installed"
    zip=$(find "$(dirname "$setup")" -maxdepth 1 -name 'varnel-*-win64.zip' -print -quit)
    if [ -n "$zip" ]; then
        diff <(unzip -Z1 "$zip" | sed -n 's|^Varnel/licenses/\(..*\)|\1|p' | sort) \
            <(cd "$legal" && find . -type f | sed 's|^\./||' | sort) >/dev/null ||
            fail "the zip's licenses differ from the install's"
    fi
    echo "the licences of all $count DLLs installed are in licenses\\, the zip's the same"
}

# Each program's manifest as Windows reads it.
check_manifests() {
    /usr/bin/python3 "$here/../tests/tools/win_manifest_test.py" "$installed/varnel.exe" \
        "$installed/varnel-recorder.exe" "$installed/varnel-sim.exe" "$installed/varnel-demo.exe" >/dev/null &&
        /usr/bin/python3 "$here/../tests/tools/win_manifest_test.py" --level requireAdministrator \
            "$setup" "$installed/uninstall.exe" "$installed/uninstall-files.exe" >/dev/null ||
        fail "a manifest is missing or wrong"
    echo "each .exe's manifest: Windows 10/11, common controls 6, PerMonitorV2, long paths"
}

# With the panel running, a silent setup over it and a silent uninstall both end with a non-zero
# exit code, and every file, the shortcut and the "Apps and features" entry stay as they were.
check_refused_while_running() {
    local before program status
    before=$(install_sums)
    for program in "$setup" "$installed/uninstall.exe"; do
        status=0
        # wine waits for the program; the wine server would wait for the panel too.
        wine "$program" /S || status=$?
        [ "$status" -ne 0 ] || fail "${program##*/} /S ended with 0 while the panel ran"
        [ "$(install_sums)" = "$before" ] || fail "${program##*/} /S changed the install while the panel ran"
        [ -f "$shortcut" ] && [ "$(reg_value "$key" DisplayName)" = Varnel ] ||
            fail "${program##*/} /S took the shortcut or the entry away while the panel ran"
        echo "${program##*/} /S while the panel runs: exit $status, every file as it was"
    done
}

# The demo a second time, as a user starts it again from the Start menu: the last start's
# Settings.txt is written over (Windows refuses that while it is still open), the panel opens with
# «демо» in its title on a new simulator, and closing it ends the demo.
check_demo_again() {
    local demo window title port
    (cd "$tmp" && wine "$demo_target" >"$tmp/demo2.log" 2>&1) &
    demo=$!
    window=
    for _ in $(seq 120); do
        # The panel's own window (its program named beside it), not a box of the launcher's.
        window=$(xwininfo -root -tree 2>/dev/null | grep -F '("varnel.exe"' | grep -F '"Varnel' |
            awk '{ print $1 }' | head -n 1 || true)
        [ -n "$window" ] && break
        kill -0 "$demo" 2>/dev/null || break
        sleep 0.5
    done
    [ -n "$window" ] || fail "the demo's second start showed no panel: $(cat "$tmp/demo2.log")"
    title=$(xdotool getwindowname "$window")
    case $title in
    *демо*) ;;
    *) fail "the demo's window is titled '$title', without «демо»" ;;
    esac
    port=$(tr -d '\r' <"$demo_settings" | sed -n 's/^Port=//p')
    tr -d '\r' <"$sim_log" | grep -q " listen 127.0.0.1:${port##*:}\$" ||
        fail "the second start's Settings.txt names $port, where no simulator of it listens"
    wine taskkill /im varnel.exe >/dev/null 2>&1 || true
    for _ in $(seq 60); do
        kill -0 "$demo" 2>/dev/null || break
        sleep 0.5
    done
    ! kill -0 "$demo" 2>/dev/null || fail "the demo's second launcher did not end with its panel"
    wait "$demo" 2>/dev/null || true
    wineserver -w
    echo "the demo started again: '$title' on $port"
}

# The panel given a wrong option with no standard error, as Windows starts a GUI program from a
# console: it says so in a box (a screenshot is saved), and exits 2 once it is closed.
check_refusal_box() {
    local box status w h x y starter=$tmp/start-without-std-handles.exe
    x86_64-w64-mingw32-gcc -municode -O1 -o "$starter" "$here/../tests/tools/StartWithoutStdHandles.c"
    (
        code=0
        wine "$starter" 'C:\Program Files\Varnel\varnel.exe' --no-such-option >/dev/null 2>&1 || code=$?
        echo "$code" >"$tmp/refusal.status"
    ) &
    box=
    for _ in $(seq 120); do
        box=$(xdotool search --onlyvisible --name '^Varnel$' 2>/dev/null | head -n 1 || true)
        [ -n "$box" ] && break
        sleep 0.5
    done
    [ -n "$box" ] || fail "the panel given a wrong option showed no box"
    sleep 1
    QT_QPA_PLATFORM=xcb "$tmp/screen-grab" "$(dirname "$shot")/windows-refusal-box.png"
    # "OK", at the middle of the box's bottom, clicked as a user would.
    read -r w h x y < <(xwininfo -id "$box" | awk '/Absolute upper-left X/ { x = $NF }
        /Absolute upper-left Y/ { y = $NF } /Width:/ { w = $NF } /Height:/ { h = $NF }
        END { print w, h, x, y }')
    for _ in $(seq 10); do
        xdotool mousemove $((x + w / 2)) $((y + h - 22)) click 1
        sleep 1
        [ -s "$tmp/refusal.status" ] && break
    done
    status=$(cat "$tmp/refusal.status" 2>/dev/null || echo none)
    [ "$status" = 2 ] || fail "the panel given a wrong option ended with $status, not 2 (box $box at ${w}x$h+$x+$y)"
    wineserver -w
    echo "a wrong option said in a box, exit 2: $(dirname "$shot")/windows-refusal-box.png"
}

# The demo at 144 DPI on this 1280 by 800 screen: the panel scales itself, and its chart opens
# within the screen, frame and all (it opened 1284 pixels wide). Connected first ("Подкл." has the
# focus), so that the chart has lines; a screenshot of it is saved.
check_chart_at_144_dpi() {
    local demo line geometry w h x y chart_shot
    chart_shot=$(dirname "$shot")/windows-chart-144dpi.png
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null
    wineserver -k 2>/dev/null || true
    wineserver -w
    (cd "$tmp" && wine "$demo_target" >"$tmp/demo-dpi.log" 2>&1) &
    demo=$!
    for _ in $(seq 120); do
        xdotool search --onlyvisible --name '^Varnel' >/dev/null 2>&1 && break
        sleep 0.5
    done
    sleep 2
    xdotool key Return
    sleep 3
    # "Запись", the fourth menu, from the keyboard; its third item is "График".
    xdotool key alt
    sleep 0.3
    xdotool key Right Right Right Down
    sleep 0.5
    xdotool key Down Down Return
    for _ in $(seq 40); do
        line=$(xwininfo -root -tree 2>/dev/null | grep -F '("varnel.exe"' | grep -F '"График' |
            head -n 1 || true)
        [ -n "$line" ] && break
        sleep 0.5
    done
    [ -n "$line" ] || fail "at 144 DPI the chart did not open: $(cat "$tmp/demo-dpi.log")"
    sleep 3
    QT_QPA_PLATFORM=xcb "$tmp/screen-grab" "$chart_shot"
    geometry=$(grep -oE '[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+' <<<"$line" | head -n 1)
    read -r w h x y < <(tr 'x+' '  ' <<<"$geometry")
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1280 ] && [ $((y + h)) -le 800 ] ||
        fail "at 144 DPI the chart opened at $geometry, past the 1280x800 screen"
    wine taskkill /im varnel.exe >/dev/null 2>&1 || true
    wait "$demo" 2>/dev/null || true
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null
    wineserver -k 2>/dev/null || true
    wineserver -w
    echo "at 144 DPI the chart opened at $geometry on a 1280x800 screen: $chart_shot"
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

check_licences
check_manifests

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
check_refused_while_running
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

check_demo_again
check_refusal_box
check_chart_at_144_dpi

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
