#!/usr/bin/env bash
# Runs a program of the Windows build under wine, for CTest (the toolchain's
# CMAKE_CROSSCOMPILING_EMULATOR) and for the scripts that start the Windows programs:
#   tools/wine-run.sh PREFIX DLLDIR PROGRAM [ARGUMENTS...]
# PREFIX is the build's own wine prefix, made on first use; DLLDIR the kit's folder of DLLs
# (Qt's, the compiler's runtime), which wine searches as Windows searches PATH. A resident
# wineserver keeps the prefix open between the many short test processes: a start costs a tenth
# of a second then instead of over half of one. It leaves ten minutes after its last program.
set -euo pipefail
if [ $# -lt 3 ]; then
    echo "usage: $0 PREFIX DLLDIR PROGRAM [ARGUMENTS...]" >&2
    exit 2
fi
# wine names the prefix's files on the disk in the locale's character set: with a locale that has
# no Cyrillic (POSIX, a fresh user's), every file named in Russian ("Записи") fails to be made.
[ "$(locale charmap 2>/dev/null)" = UTF-8 ] || export LC_ALL=C.UTF-8
prefix=$(realpath -m "$1") dlls=$(realpath -m "$2")
shift 2
export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64
# No Mono and no Gecko: nothing here needs .NET or the HTML engine, and their installers would
# ask on the first start.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
# Wine sees the host's / as drive Z:.
export WINEPATH="Z:${dlls//\//\\}${WINEPATH:+;$WINEPATH}"
mkdir -p "$(dirname "$prefix")"
# The server's socket, named for the prefix's device and inode as wine names it: there while a
# server serves the prefix.
server_up() {
    local id
    id=$(stat -c '%d %i' "$prefix" 2>/dev/null) || return 1
    # shellcheck disable=SC2086
    [ -S "/tmp/.wine-$(id -u)/server-$(printf '%x-%x' $id)/socket" ]
}
# The first start makes the prefix; many tests start at once, so one makes it and the others
# wait. The server and wine's own background processes (services, explorer) are started here
# with nothing of ours open: started by a test's wine, they would keep its output pipe open for as
# long as they live, and CTest would wait for them.
(
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
        wineboot -i </dev/null >/dev/null 2>&1
        wineserver -w
    fi
    # Windows has Tahoma of its own, and the window is drawn for it. Debian's wine does not load
    # the copy fonts-wine ships (wine's own fonts folder is not scanned), so the prefix gets it in
    # its Fonts folder, where wine's GDI finds it as Windows' would.
    mkdir -p "$prefix/drive_c/windows/Fonts" "$prefix/offscreen-fonts"
    for face in /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf; do
        if [ -f "$face" ] && [ ! -e "$prefix/drive_c/windows/Fonts/${face##*/}" ]; then
            ln -s "$face" "$prefix/drive_c/windows/Fonts/${face##*/}"
        fi
    done
    # Qt's offscreen platform, which the tests use, reads no system font on Windows: only the
    # files in QT_QPA_FONTDIR. It is given what a Windows program sees under wine, Tahoma and the
    # host's DejaVu faces (the fallback's), or every text would be measured in empty boxes.
    for face in "$prefix"/drive_c/windows/Fonts/tahoma*.ttf /usr/share/fonts/truetype/dejavu/*.ttf; do
        if [ -f "$face" ] && [ ! -e "$prefix/offscreen-fonts/${face##*/}" ]; then
            ln -s "$(realpath "$face")" "$prefix/offscreen-fonts/${face##*/}"
        fi
    done
    if ! server_up; then
        wineserver -p600 </dev/null >/dev/null 2>&1 9>&- || true
        wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
    fi
) 9>"$prefix.lock"
# Wine hands a program no QT_ variable of the host's: WINEQT_QPA_FONTDIR becomes its
# QT_QPA_FONTDIR.
if [ -z "${WINEQT_QPA_FONTDIR:-}" ]; then
    fonts=$prefix/offscreen-fonts
    export WINEQT_QPA_FONTDIR="Z:${fonts//\//\\}"
fi
exec wine "$@"
