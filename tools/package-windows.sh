#!/usr/bin/env bash
# The Windows setup program and the portable .zip (tools/package.sh --windows): an optimised
# build without the tests in build/package-windows, the programs and every DLL and Qt plugin they
# load gathered and stripped into build/package-windows/stage, then nsis
# (packaging/windows/varnel.nsi) and zip over the same files. Prints the setup program's path.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh --windows
kit=$(tools/windows-kit.sh | tail -n 1)
out=build/package-windows
# tools/cross-windows.sh hands over the build whose programs the suite has just proven
# (VARNEL_WINDOWS_BUILD), optimised as this one and with the same kit, rather than compiling them
# a second time; alone, this script makes a build of its own without the tests.
build=${VARNEL_WINDOWS_BUILD:-$out/build}
if [ -z "${VARNEL_WINDOWS_BUILD:-}" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNEL_TESTS=OFF \
        -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake "-DVARNEL_WINDOWS_KIT=$kit" >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target varnel varnel-recorder varnel-sim varnel-demo >&2
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")

stage=$out/stage
rm -rf "$stage"
mkdir -p "$stage"
# The demo's simulator and its launcher (the Start menu's "Varnel (демо)") beside the panel.
cp "$build/app/varnel.exe" "$build/recorder/varnel-recorder.exe" "$build/tools/varnel-sim.exe" \
    "$build/tools/varnel-demo.exe" "$stage/"
# The Qt plugins the panel loads by name: the Windows platform, the native style, the image
# formats of its icons, Windows' own TLS for Qt Network. Beside the programs, where Qt looks
# first (qt.conf says so, and keeps the kit's path out of it).
# The native style's plugin is qwindowsvistastyle up to Qt 6.6 (Debian 12) and
# qmodernwindowsstyle from 6.7 on (Debian 13), which also draws Windows 11's.
style=styles/qmodernwindowsstyle.dll
[ -f "$kit/plugins/$style" ] || style=styles/qwindowsvistastyle.dll
for plugin in platforms/qwindows.dll "$style" imageformats/qico.dll \
    imageformats/qgif.dll imageformats/qjpeg.dll tls/qschannelbackend.dll; do
    mkdir -p "$stage/$(dirname "$plugin")"
    cp "$kit/plugins/$plugin" "$stage/$plugin"
done
printf '[Paths]\nPrefix = .\nPlugins = .\n' >"$stage/qt.conf"

# Every DLL the programs and the plugins import that the kit has, and theirs in turn; what the
# kit lacks is Windows' own (KERNEL32, USER32, ...).
declare -A have=()
queue=()
while IFS= read -r -d '' f; do queue+=("$f"); done < <(find "$stage" -name '*.exe' -print0 -o -name '*.dll' -print0)
while [ ${#queue[@]} -gt 0 ]; do
    f=${queue[0]}
    queue=("${queue[@]:1}")
    while read -r dll; do
        lower=${dll,,}
        [ -z "${have[$lower]:-}" ] || continue
        found=$(find "$kit/bin" -maxdepth 1 -iname "$dll" -print -quit)
        [ -n "$found" ] || continue
        have[$lower]=1
        cp "$found" "$stage/"
        queue+=("$stage/$(basename "$found")")
    done < <(x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
done
find "$stage" \( -name '*.exe' -o -name '*.dll' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +

# ---- The licences of what is shipped, in licenses\ beside the programs ----
# Varnel's own copyright and GPL-3; for every DLL staged, the copyright file of the Debian source
# package it was built from (tools/windows-kit.sh --copyright keeps them beside the kit, of the
# very versions the kit was built from); every full licence text those files refer to in
# /usr/share/common-licenses, which no Windows PC has; and README.txt: which file comes from which
# package, under which copyright file, and where the sources are (the pointer and the written
# offer that the GPL and the LGPL ask of a binary distribution).
copyright=$(tools/windows-kit.sh --copyright | tail -n 1)
# The source package of a staged file (its path in the stage): the kit's libraries by their
# names, the compiler's runtime by the package that installed it.
source_package() {
    case $1 in
    Qt6SerialPort.dll) echo qt6-serialport ;;
    Qt6*.dll | platforms/*.dll | styles/*.dll | imageformats/*.dll | tls/*.dll) echo qt6-base ;;
    *QCustomPlot*.dll) echo qcustomplot ;;
    libcrypto-*.dll | libssl-*.dll) echo openssl ;;
    libmosquitto*.dll) echo mosquitto ;;
    *) awk -v dll="$1" '$1 == dll { print $2 }' "$copyright/RUNTIME" ;;
    esac
}
# "SOURCE VERSION" of a package there.
source_version() {
    awk -v p="$1" '$1 == p { print $1 " " $2; exit }' "$copyright/SOURCES"
    awk -v p="$1" '$2 == p { print $3 " " $4; exit }' "$copyright/RUNTIME"
}
stage_licences() {
    local legal=$stage/licenses rel package table="" name
    mkdir -p "$legal"
    cp packaging/copyright "$legal/varnel.copyright.txt"
    cp LICENSE "$legal/GPL-3.txt"
    while read -r rel; do
        package=$(source_package "$rel")
        if [ -z "$package" ] || [ ! -f "$copyright/$package/copyright" ]; then
            echo "package-windows: no copyright file is known for $rel" >&2
            return 1
        fi
        cp "$copyright/$package/copyright" "$legal/$package.copyright.txt"
        table+=$(printf '%-34s %-38s %s' "${rel//\//\\}" "$(source_version "$package")" \
            "$package.copyright.txt")$'\n'
    done < <(cd "$stage" && find . -name '*.dll' | sed 's|^\./||' | sort)
    grep -ohE '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+]' "$legal"/*.copyright.txt |
        sort -u | while read -r name; do
        name=${name##*/}
        [ -f "$legal/$name.txt" ] || cp "$copyright/common-licenses/$name" "$legal/$name.txt"
    done
    # shellcheck source=/dev/null
    release=$(. /etc/os-release && echo "$PRETTY_NAME")
    example=$(source_version qt6-base | awk '{ print "https://snapshot.debian.org/package/" $1 "/" $2 "/" }')
    sed -e "s|@VERSION@|$version|" -e "s|@RELEASE@|$release|" -e "s|@EXAMPLE@|$example|" \
        packaging/windows/licenses.txt.in |
        awk -v table="$table" '$0 == "@TABLE@" { printf "%s", table; next } { print }' \
        >"$legal/README.txt"
}
stage_licences

# What packaging/windows/varnel.nsi includes, all of it exactly the staged files, so that the
# uninstaller never removes what it did not put there: the File lines that unpack them into the
# folder of new files (${NEW}), the lines that move each into its place and, after a failure, back
# (with uninstall.exe and the list itself, which the setup program writes there too), the list of
# them for the next version's setup, and the uninstaller's Delete lines.
abs_stage=$(cd "$stage" && pwd)
windows_path() { local p=${1#./}; echo "${p//\//\\}"; }
(
    cd "$stage"
    find . -type d ! -name . | sort | while read -r d; do
        echo "SetOutPath \"\${NEW}\\$(windows_path "$d")\""
        find "$d" -maxdepth 1 -type f | sort | while read -r f; do echo "File \"$abs_stage/${f#./}\""; done
    done
    echo 'SetOutPath "${NEW}"'
    find . -maxdepth 1 -type f | sort | while read -r f; do echo "File \"$abs_stage/${f#./}\""; done
) >"$out/files.nsh"
(
    cd "$stage"
    find . -type f | sort | while read -r f; do windows_path "$f"; done
    echo uninstall.exe
    echo uninstall-files.exe
    echo uninstall.files
) >"$out/installed.txt"
{
    (cd "$stage" && find . -mindepth 1 -type d) | sort | while read -r d; do
        echo "CreateDirectory \"\$INSTDIR\\$(windows_path "$d")\""
        echo "CreateDirectory \"\${OLD}\\$(windows_path "$d")\""
    done
    while read -r f; do echo "!insertmacro PutInPlace \"$f\""; done <"$out/installed.txt"
} >"$out/place.nsh"
while read -r f; do echo "!insertmacro TakeBack \"$f\""; done <"$out/installed.txt" >"$out/takeback.nsh"
# One path a line, Windows' line ends: what the next version's setup sets aside.
sed 's/$/\r/' "$out/installed.txt" >"$out/uninstall.files"
(
    cd "$stage"
    find . -type f | sort | while read -r f; do echo "Delete \"\$INSTDIR\\$(windows_path "$f")\""; done
    find . -mindepth 1 -type d | sort -r | while read -r d; do echo "RMDir \"\$INSTDIR\\$(windows_path "$d")\""; done
) >"$out/unfiles.nsh"
cp packaging/windows/varnel.ico packaging/windows/wizard.bmp packaging/windows/header.bmp "$out/"
# The licence page shows the program's own GPL-3, in Windows' line ends for its text box.
sed 's/$/\r/' LICENSE >"$out/GPL-3.txt"

setup=$out/varnel-$version-win64-setup.exe
rm -f "$setup" "$out"/varnel-*-win64.zip "$out/uninstall.exe"
# The uninstaller's front (packaging/windows/uninstall.nsi) first: the setup program installs it.
makensis -V2 -INPUTCHARSET UTF8 "-DVERSION=$version" "-DPACKAGE_DIR=$(cd "$out" && pwd)" \
    "-DOUTFILE=$(pwd)/$out/uninstall.exe" packaging/windows/uninstall.nsi >&2
makensis -V2 -INPUTCHARSET UTF8 "-DVERSION=$version" "-DPACKAGE_DIR=$(cd "$out" && pwd)" \
    "-DOUTFILE=$(pwd)/$setup" packaging/windows/varnel.nsi >&2
# The portable archive: the same files in a folder Varnel, to unpack anywhere and run.
zip_dir=$(mktemp -d)
trap 'rm -rf "$zip_dir"' EXIT
cp -r "$stage" "$zip_dir/Varnel"
(cd "$zip_dir" && zip -qr -X "$OLDPWD/$out/varnel-$version-win64.zip" Varnel)
echo "$setup"
