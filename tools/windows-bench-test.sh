#!/usr/bin/env bash
# The installed Windows panel at a bench, under wine on Xvfb, driven with the mouse as a
# technician would: a silent install into a fresh prefix; varnel-sim on a pseudo-terminal that
# wine lists in SERIALCOMM as COM5 (the way a USB adapter appears), beside an idle COM12; "Порт"
# shows the list in natural order and COM5 is picked there with reconnecting on; "Подкл." and the
# five quantities of "Режим" show values; two range buttons write the instrument's ranges; a
# record is started and the chart opened; the simulator stopped and started again behind the
# line that stays (the cable pulled from the instrument and put back) is ridden out; at the end
# Settings.txt keeps COM5, and Python's csv reads every row of the record.
# An adapter pulled out of the PC is proven at the port (tests/platform/win_serial_test.py) and
# not here: wine keeps a port it lists in SERIALCOMM after its device is gone, and an open then
# fails as on no serial port, where Windows reports the port as not there. Screenshots of each step go to OUT (looked at by a person;
# docs/screenshots/windows-*.png are chosen from them).
#   tools/windows-bench-test.sh SETUP.exe SIM [OUT]
# SIM is the host's varnel-sim (wine runs the Windows programs; the simulator is the instrument
# at the far end of the line). tools/cross-windows.sh runs it after the install test.
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: $0 SETUP.exe SIM [OUT]" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
setup=$(realpath "$1")
sim=$(realpath "$2")
out=$(realpath -m "${3:-$(dirname "$setup")/bench}")

if [ -z "${VARNEL_BENCH_TEST_XVFB:-}" ]; then
    exec env VARNEL_BENCH_TEST_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

# wine names the prefix's files on the disk in the locale's character set: with a locale that has
# no Cyrillic (POSIX, a fresh user's), every file named in Russian ("Записи") fails to be made.
[ "$(locale charmap 2>/dev/null)" = UTF-8 ] || export LC_ALL=C.UTF-8
tmp=$(mktemp -d)
simpid=
cleanup() {
    [ -z "$simpid" ] || kill "$simpid" 2>/dev/null || true
    [ -z "${idle:-}" ] || kill "$idle" 2>/dev/null || true
    [ -z "${joiner:-}" ] || kill "$joiner" 2>/dev/null || true
    WINEPREFIX=$tmp/prefix wineserver -k 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
export HOME=$tmp/home WINEPREFIX=$tmp/prefix WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
mkdir -p "$HOME" "$out"
rm -f "$out"/*.png
step=
fail() {
    shot failed
    echo "windows-bench-test: $step: $*" >&2
    exit 1
}
g++ -std=c++20 -O1 -fPIC -o "$tmp/screen-grab" "$here/../packaging/windows/screen-grab.cpp" \
    $(pkg-config --cflags --libs Qt6Gui)
shot() { # NAME [WINDOW-TITLE]: the screen, or that window of the panel's with a margin
    local name=$1 at=()
    if [ $# -eq 2 ]; then
        read -r w h x y < <(window_line "$2" | grep -oE '[0-9]+x[0-9]+\+[0-9]+\+[0-9]+' | head -n 1 | tr 'x+' '  ')
        [ -z "${y:-}" ] || at=($((x - 8)) $((y - 8)) $((w + 16)) $((h + 16)))
    fi
    QT_QPA_PLATFORM=xcb "$tmp/screen-grab" "$out/$name.png" "${at[@]}" 2>/dev/null || true
}

# COM5 is one end of a pair of pseudo-terminals; the simulator holds the other end, and is
# stopped and started there while the pair stays, as a line whose far end is unplugged.
line=$tmp/com5
log=$tmp/sim.log
pair() { # LINK-A LINK-B: joins two new pseudo-terminals; socat's pid in `joined`
    socat pty,raw,echo=0,link="$1" pty,raw,echo=0,link="$2" >/dev/null 2>&1 &
    joined=$!
    for _ in $(seq 100); do
        [ -e "$1" ] && [ -e "$2" ] && return
        sleep 0.05
    done
    fail "socat made no pseudo-terminals"
}
start_sim() {
    "$sim" --device "$tmp/instrument" --log "$log" >>"$tmp/sim.out" 2>&1 &
    simpid=$!
    sleep 0.5
    kill -0 "$simpid" 2>/dev/null || fail "varnel-sim did not start: $(cat "$tmp/sim.out")"
}

step="installing"
wineboot -i >/dev/null 2>&1
wineserver -w
wine "$setup" /S
wineserver -w
panel_exe='C:\Program Files\Varnel\varnel.exe'

step="mapping the COM ports"
pair "$line" "$tmp/instrument"
joiner=$joined
pair "$tmp/idle-a" "$tmp/idle-b"
idle=$joined
start_sim
wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$line" /f >/dev/null
wine reg add 'HKLM\Software\Wine\Ports' /v COM12 /d "$tmp/idle-a" /f >/dev/null
# The clicks are measured from a window's corner, below a caption of 18 pixels: wine 8's, and
# Windows' own at 96 dpi. wine 10 (Debian 13) draws one of 25, which moves every control. The
# menus are opened from the keyboard (menu, below), so the fonts they take do not matter.
metrics='HKCU\Control Panel\Desktop\WindowMetrics'
wine reg add "$metrics" /v CaptionHeight /d 18 /f >/dev/null
# wine reads its ports when the wineserver starts.
wineserver -k
wineserver -w

# A desktop of wine's own draws the windows' frames as Windows does.
step="starting the installed panel"
(cd "$tmp" && wine explorer /desktop=Bench,1200x980 "$panel_exe" >"$tmp/panel.log" 2>&1) &
panel=$!

window_line() { xwininfo -root -tree 2>/dev/null | grep -F '("varnel.exe"' | grep -F "\"$1" | head -n 1; }
wait_window() { # TITLE-PREFIX [TRIES]: waits until a window of the panel's has that title
    for _ in $(seq "${2:-60}"); do
        [ -n "$(window_line "$1")" ] && return 0
        sleep 0.25
    done
    return 1
}
wait_window Varnel 240 || fail "no window: $(cat "$tmp/panel.log")"
sleep 2
read -r x0 y0 < <(window_line Varnel | grep -oE '\+[0-9]+\+[0-9]+ *$' | tr '+' ' ')
click() { # X Y, from the main window's top left corner
    xdotool mousemove $((x0 + $1)) $((y0 + $2)) click 1
    sleep 0.8
}
# The menus from the keyboard, as a technician may: Alt, the MENUth menu of the bar (0 is "Выбор
# прибора") opened with Down at its first item, then KEYS, then Enter. Their items' places move
# with the fonts Qt takes from the system, which differ between wine 8 and 10 (and Windows
# versions); their order does not.
menu() { # MENU [KEYS...]
    local n=$1
    shift
    xdotool key alt
    sleep 0.3
    for _ in $(seq "$n"); do xdotool key Right; done
    xdotool key Down
    sleep 0.5
    [ $# -eq 0 ] || xdotool key --delay 200 "$@"
    sleep 0.3
    xdotool key Return
    sleep 0.8
}
title() { window_line Varnel | sed -E 's/^[^"]*"([^"]*)".*/\1/'; }
answered() { grep -c ' answer : 0A 03 2E' "$log" 2>/dev/null || true; }
shot started

step="choosing COM5 in \"Порт\""
click 133 32
wait_window Порт || fail "\"Порт\" opened no dialog"
# In the dialog, from its own corner (it opens centred over the main window, as wide as its port
# box, which the fonts wine has measure): the port box's arrow and "OK" at its right edge, the
# list's second row under the box (COM5, after the COM1 wine has of its own), the reconnect
# choice below the two boxes.
read -r dw dx dy < <(window_line Порт | grep -oE '[0-9]+x[0-9]+\+[0-9]+\+[0-9]+' | head -n 1 |
    sed -E 's/^([0-9]+)x[0-9]+\+([0-9]+)\+([0-9]+)$/\1 \2 \3/')
click_dialog() { click $((dx - x0 + $1)) $((dy - y0 + $2)); }
click_dialog $((dw - 21)) 42
sleep 1
shot port-list Varnel
click_dialog 112 75
click_dialog 18 97
shot port-dialog
click_dialog $((dw - 50)) 97
sleep 1
[ -z "$(window_line Порт)" ] || fail "the dialog stayed open"

step="connecting"
click 111 78
# Each of the five quantities of "Режим" in turn.
for downs in "" "Down" "Down Down" "Down Down Down" "Down Down Down Down"; do
    # shellcheck disable=SC2086
    menu 2 $downs
done
before=$(answered)
for _ in $(seq 40); do
    [ "$(answered)" -ge $((before + 3)) ] && break
    sleep 0.25
done
[ "$(answered)" -ge $((before + 3)) ] || fail "the simulator answered no reads: $(tail -n 3 "$log")"
sleep 1.5
shot connected Varnel

step="switching ranges"
click 351 146
click 367 88
sleep 2
grep -q 'request : 0A 06 00 2A 00 05' "$log" || fail "450V wrote no range to the instrument"
grep -q 'request : 0A 06 00 2C 00 02' "$log" || fail "5A wrote no range to the instrument"
shot ranges

step="recording"
menu 3 # "Запись", "Начать запись"
sleep 3
case $(title) in *"— запись ("*) ;; *) fail "the title says no record: $(title)" ;; esac

step="unplugging the instrument"
kill "$simpid"
wait "$simpid" 2>/dev/null || true
simpid=
wait_window 'Varnel — нет связи' 60 || fail "the title says no break: $(title)"
shot unplugged Varnel
step="plugging the instrument back in"
sleep 2
start_sim
before=$(answered)
for _ in $(seq 80); do
    [ "$(answered)" -gt "$before" ] && break
    sleep 0.25
done
[ "$(answered)" -gt "$before" ] || fail "the panel did not come back to the simulator"
sleep 2
case $(title) in *"нет связи"*) fail "the title still says no link: $(title)" ;; esac
shot replugged

step="opening the chart"
# While recording, "Начать запись" may not be chosen, so "Запись" opens with no item at hand: the
# first Down is "Остановить запись", the next "График".
menu 3 Down Down
wait_window График || fail "\"График\" opened no window"
sleep 3
shot chart График

step="closing the panel"
wine taskkill /im varnel.exe >/dev/null 2>&1 || true
for _ in $(seq 40); do
    [ -z "$(window_line Varnel)" ] && break
    sleep 0.25
done
wine taskkill /f /im varnel.exe >/dev/null 2>&1 || true
wait "$panel" 2>/dev/null || true
wineserver -w

step="reading what the panel wrote"
folder=$HOME/Orlamet/Varnel
[ -d "$folder" ] || folder=$(find -L "$WINEPREFIX/drive_c/users" -type d -path '*/Orlamet/Varnel' | head -n 1)
grep -qx 'Port=COM5' "$folder/Settings.txt" || fail "Settings.txt keeps no Port=COM5: $(cat "$folder/Settings.txt")"
record=$(find "$folder" -name '*.csv' | head -n 1)
[ -n "$record" ] || fail "no record in $folder"
python3 - "$record" <<'EOF'
import csv, sys
with open(sys.argv[1], newline="", encoding="utf-8-sig") as f:
    rows = list(csv.reader(f))
header, body = rows[0], rows[1:]
assert header[0] == "Время" and len(header) == 8, header
assert len(body) >= 3, "too few rows: %d" % len(body)
for row in body:
    assert len(row) == len(header), row
    float(row[1])
print("windows-bench-test: the record has %d whole rows" % len(body))
EOF
echo "windows-bench-test: installed panel on COM5: values, ranges written, record, unplug ridden out, chart; screenshots in $out"
