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
cp packaging/copyright "$stage/copyright.txt"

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

# The File lines the setup program installs and the Delete lines its uninstaller removes: exactly
# the staged files, so that the uninstaller never removes what it did not put there.
abs_stage=$(cd "$stage" && pwd)
(
    cd "$stage"
    find . -type d ! -name . | sort | while read -r d; do
        d=${d#./}
        echo "SetOutPath \"\$INSTDIR\\${d//\//\\}\""
        find "$d" -maxdepth 1 -type f | sort | while read -r f; do echo "File \"$abs_stage/$f\""; done
    done
    echo 'SetOutPath "$INSTDIR"'
    find . -maxdepth 1 -type f | sort | while read -r f; do echo "File \"$abs_stage/${f#./}\""; done
) >"$out/files.nsh"
(
    cd "$stage"
    find . -type f | sort | while read -r f; do f=${f#./}; echo "Delete \"\$INSTDIR\\${f//\//\\}\""; done
    find . -mindepth 1 -type d | sort -r | while read -r d; do d=${d#./}; echo "RMDir \"\$INSTDIR\\${d//\//\\}\""; done
) >"$out/unfiles.nsh"
cp packaging/windows/varnel.ico "$out/varnel.ico"

setup=$out/varnel-$version-win64-setup.exe
rm -f "$setup" "$out"/varnel-*-win64.zip
makensis -V2 -INPUTCHARSET UTF8 "-DVERSION=$version" "-DPACKAGE_DIR=$(cd "$out" && pwd)" \
    "-DOUTFILE=$(pwd)/$setup" packaging/windows/varnel.nsi >&2
# The portable archive: the same files in a folder Varnel, to unpack anywhere and run.
zip_dir=$(mktemp -d)
trap 'rm -rf "$zip_dir"' EXIT
cp -r "$stage" "$zip_dir/Varnel"
(cd "$zip_dir" && zip -qr -X "$OLDPWD/$out/varnel-$version-win64.zip" Varnel)
echo "$setup"
